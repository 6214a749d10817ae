// The launch peer: the readiness callback and the open requests on the hand-off port.
#include <cstdlib>

#include "fake_app_win.h"

namespace fake_app {
namespace {

// "<count>\n" and that many paths; false when the list is malformed.
bool read_file_list(SOCKET s, std::vector<std::string>& paths, std::string& record) {
  std::string line;
  // At most four characters, all digits, keeps atoi in range and refuses a sign or a trailing CR.
  // 0 is a valid count with no paths; 1000 passes, 1001 does not, and an empty path spoils the
  // list.
  if (!read_line(s, line, record) || line.empty() || line.size() > 4) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  int count = std::atoi(line.c_str());
  if (count > 1000) return false;
  for (int k = 0; k < count; ++k) {
    if (!read_line(s, line, record) || line.empty()) return false;
    paths.push_back(line);
  }
  return true;
}

std::string reply_for(const std::string& kind, std::size_t count) {
  if (kind == "accept") return "ACEITO " + std::to_string(count) + "\n";
  // The NUL is added as a std::string because a C string literal would end at it; for count 2 the
  // line is ACEITO 2, a NUL, 100 x's and the LF.
  if (kind == "accept_nul") return "ACEITO " + std::to_string(count) + std::string(1, '\0') + std::string(100, 'x') + "\n";
  if (kind == "refuse") return "RECUSADO\n";
  if (kind == "swap_and_exit") return "TROCANDO\n";
  // Unknown kinds end here too; callers send nothing for an empty reply.
  return "";  // silent
}

}  // namespace

properties read_properties(int argc, wchar_t** argv) {
  properties p;
  const std::wstring port_key = L"-Dvortaline.abertura.porta=", token_key = L"-Dvortaline.abertura.token=";
  for (int k = 1; k < argc; ++k) {
    std::wstring arg = argv[k];
    if (arg.rfind(port_key, 0) == 0) p.callback_port = static_cast<std::uint16_t>(std::wcstoul(arg.c_str() + port_key.size(), nullptr, 10));
    if (arg.rfind(token_key, 0) == 0) {
      std::string tokens = utf8(arg.substr(token_key.size()));
      // The first colon splits the pair: ab:cd gives ready_token ab and answer_token cd. Without a
      // colon neither token is touched.
      std::size_t colon = tokens.find(':');
      if (colon != std::string::npos) {
        p.ready_token = tokens.substr(0, colon);
        p.answer_token = tokens.substr(colon + 1);
      }
    }
  }
  return p;
}

// One readiness callback. `flaw` makes a failing attempt: the launcher must drop it and go on
// waiting for the real one.
void call_back(const properties& p, const script& s, recorder& rec, const std::string& flaw) {
  unique_socket owned = loopback_socket();
  SOCKET connection = owned.get();
  sockaddr_in to = loopback(p.callback_port);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  // Any other non-empty flaw sends the correct greeting, but the flaw.empty() test below then
  // keeps this side from answering.
  std::string sent = flaw == "cr_before_lf" ? "VORTALINE-PRONTO 1\r\n" + p.ready_token + "\r\n"
                     : flaw == "wrong_token" ? "VORTALINE-PRONTO 1\n" + std::string(32, '0') + "\n"
                                             : "VORTALINE-PRONTO 1\n" + p.ready_token + "\n";
  std::string received, line;
  std::vector<std::string> paths;
  // The order of these tests is the order on the wire: greeting out, answer token in, then the
  // list. A mismatch stops the reading, and received keeps the bytes taken so far.
  if (send_text(connection, sent) && flaw.empty() && read_line(connection, line, received) && line == p.answer_token &&
      read_file_list(connection, paths, received)) {
    std::string reply = reply_for(s.ready_reply, paths.size());
    if (!reply.empty() && send_text(connection, reply)) sent += reply;
  } else if (!flaw.empty()) {
    char c;
    while (recv(connection, &c, 1, 0) == 1) received += c;  // the launcher closes the connection
  }
  // Closes the connection first, so the exchange is over by the time it is recorded.
  owned.reset();
  rec.exchange("callback", received, sent);
}

// One open request on the hand-off port. Returns false when the application must end now.
bool serve_open_request(SOCKET listener, const std::string& token, const script& s, recorder& rec) {
  unique_socket accepted(accept(listener, nullptr, nullptr));
  // A failed accept is no reason to end the application, so it reports true.
  if (!accepted) return true;
  SOCKET c = accepted.get();
  limit_reads(c);
  std::string received, sent, line;
  std::vector<std::string> paths;
  bool keep_running = true;
  if (read_line(c, line, received) && line == "VORTALINE-ABRIR 1" && read_line(c, line, received) && line == token &&
      read_file_list(c, paths, received)) {
    // Only a well-formed request gets here, so swap_and_exit ends the application only then; a
    // wrong greeting, token or list gets no reply but is still recorded.
    sent = reply_for(s.open_reply, paths.size());
    if (!sent.empty()) send_text(c, sent);
    keep_running = s.open_reply != "swap_and_exit";
  }
  accepted.reset();
  rec.exchange("open", received, sent);
  return keep_running;
}

}  // namespace fake_app
