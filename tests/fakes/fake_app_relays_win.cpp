// The relays: a program outside Wine (the Java library's tests) serves the launchers' hand-offs
// or makes the readiness callback, over connections this process owns.
#include "fake_app_win.h"

namespace fake_app {
namespace {

// Carries the bytes of `from` to `onward` and back, until both sides have finished sending or
// nothing moves for 20 s; records them as one exchange of `kind`.
void carry(SOCKET from, SOCKET onward, const char* kind, recorder& rec) {
  const SOCKET ends[2] = {from, onward};
  bool sending[2] = {true, true};
  std::string carried[2];
  char chunk[4096];
  while (sending[0] || sending[1]) {
    fd_set readable;
    FD_ZERO(&readable);
    for (int k = 0; k < 2; ++k) {
      if (sending[k]) FD_SET(ends[k], &readable);
    }
    timeval limit{static_cast<long>(read_limit_ms / 1000), 0};
    if (select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
    for (int k = 0; k < 2; ++k) {
      if (!sending[k] || !FD_ISSET(ends[k], &readable)) continue;
      const int got = recv(ends[k], chunk, sizeof chunk, 0);
      if (got <= 0) {
        sending[k] = false;
        shutdown(ends[1 - k], SD_SEND);
        continue;
      }
      carried[k].append(chunk, static_cast<std::size_t>(got));
      if (!send_text(ends[1 - k], std::string(chunk, static_cast<std::size_t>(got)))) sending[0] = sending[1] = false;
    }
  }
  rec.exchange(kind, carried[0], carried[1]);
}

}  // namespace

// One connection to the hand-off port carried to 127.0.0.1:<port> and its answers carried back.
void relay_connection(SOCKET listener, std::uint16_t port, recorder& rec) {
  unique_socket accepted(accept(listener, nullptr, nullptr));
  if (!accepted) return;
  unique_socket onward = loopback_socket();
  const sockaddr_in to = loopback(port);
  if (!onward || connect(onward.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  carry(accepted.get(), onward.get(), "relay", rec);
}

// The readiness callback made by another program through this process: one connection taken on
// a port of its own (recorded as <pid>.callback-relay) and carried to the launcher's callback port.
void relay_callback(const properties& p, recorder& rec) {
  unique_socket listener = loopback_socket();
  sockaddr_in address = loopback(0);
  int size = sizeof address;
  if (!listener || bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 1) != 0 || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  rec.save(L".callback-relay", std::to_string(ntohs(address.sin_port)));
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener.get(), &readable);
  timeval limit{60, 0};
  if (select(0, &readable, nullptr, nullptr, &limit) != 1) return;
  unique_socket accepted(accept(listener.get(), nullptr, nullptr));
  if (!accepted) return;
  unique_socket onward = loopback_socket();
  const sockaddr_in to = loopback(p.callback_port);
  if (!onward || connect(onward.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  carry(accepted.get(), onward.get(), "callback-relay", rec);
}

}  // namespace fake_app
