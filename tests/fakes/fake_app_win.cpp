// The stand-in desktop application, built as runtime\bin\javaw.exe of a test installation.
//
// It is also the reference peer of the launcher's contract: everything the real application must
// do towards Vortaline.exe happens here, in the order it must happen.
//
//   1. Read the properties it was started with: -Dvortaline.abertura.porta=<port> and
//      -Dvortaline.abertura.token=<ready token>:<answer token> (both absent when the program is
//      started without the launcher).
//   2. Open its own hand-off port on 127.0.0.1 and write its instance record
//      %LOCALAPPDATA%\Vortaline\instancias\<its process id>.txt = "<port>\n<32 hex token>\n",
//      written under another name and renamed, so that no reader sees half a record; the record
//      exists before the readiness callback, so a launcher that waits on the session mutex finds it.
//   3. Readiness callback: connect to 127.0.0.1:<port>, send "VORTALINE-PRONTO 1\n<ready token>\n",
//      read "<answer token>\n<count>\n" and <count> paths, each "\n"-terminated UTF-8, check the
//      answer token, then reply "ACEITO <count>\n" (or "RECUSADO\n").
//   4. Serve open requests on its port: "VORTALINE-ABRIR 1\n<its token>\n<count>\n<paths>"; answer
//      "ACEITO <count>\n", "RECUSADO\n", or "TROCANDO\n" when it is closing to be replaced.
//      A count of 0 asks it to show its window.
//   5. Remove its record when it ends. Its exit code becomes the launcher's: 0 and 64 are normal
//      ends, anything else is reported to the user as a crash.
//
// Its side of an update, in the order the real application must do it:
//
//   U1. Download the update and stage it in a folder of its own (here: copy the package folder
//       named by the script into <work>\preparo): the new files under app\ and drivers\, with
//       manifesto.txt and manifesto.sig beside them. Forget any outcome record and confirmation
//       left by an earlier update (delete <work>\resultado.json and <work>\pendente.txt).
//   U2. Open a listener on 127.0.0.1 at a port the system chooses, and draw a fresh secret of 32
//       lowercase hex digits. Nothing else may learn the secret: it is the only thing that tells
//       the orchestrator this application from any other program on the machine.
//   U3. Write the intent file <work>\intencao.txt (UTF-8, LF line ends, nothing after the last LF):
//         VORTALINE-INTENCAO 1
//         buildid <build of the update>
//         versao <version of the update>
//         preparo <staging folder>
//         resultado <where the orchestrator writes the outcome record>
//         pendente <where the new version writes its confirmation>
//         porta <the listener's port>
//         segredo <the secret>
//         pid_jvm <process id of this runtime>
//         pid_x86 <process id of the 32-bit runtime, 0 when none runs>
//   U4. Start <install folder>\Vortaline.exe --vortaline-orquestrar <intent file>, inheriting
//       nothing; do not wait for its end, but stop waiting for its connection if it ends first
//       (an intent it refuses ends it with 209 before it connects).
//   U5. Any local program can connect to the listener, so serve every client at once, none
//       waiting for another: read three lines from each ("VORTALINE-ATUALIZAR 1", the secret,
//       "ORQUESTRADOR"), each line within 5 s and all of it within the wait for the orchestrator
//       (60 s, or until its process ends). The client whose three lines all match is the
//       orchestrator: answer it "ACEITO\n" (or "RECUSADO <code>\n" to refuse the update), then
//       close the listener and every other client. A client that sends anything else, too long
//       a line or a NUL, or is late, is closed without a word as soon as that is known.
//   U6. Read event lines ("<NAME>[ <argument>]\n") until the orchestrator closes the connection,
//       and show progress from them. PRONTO-PARA-TROCAR means: close now, this runtime, the
//       32-bit one and every other window of this installation, within 90 s (the files are
//       swapped once they are all gone; answer "TROCANDO" to open requests meanwhile). UAC-RECUSADO,
//       SEM-PERMISSAO, ELEVACAO-FALHOU <n> and FALHOU <reason> end the update with the application
//       still running on the old version.
//   U7. Started again (by the orchestrator, after the swap) as the new version: once it has come
//       up well enough to be used, write the confirmation file at the intent's pendente path,
//       exactly "VORTALINE-CONFIRMADO 1\nbuildid <build>\nversao <version>\n", within 90 s of
//       the reopening. Without it the update is kept unconfirmed; if the new version dies, it is
//       undone and the old version is started again.
//   U8. At any later start, read the outcome record at resultado: one line of JSON with
//       "desfecho", "versao_alvo", "buildid", "motivo" and "horario".
//
// What a test controls: a script beside the executable, "fake-app.txt", one "key value" per
// line, read once at start:
//   print <text>            a line on standard output (the launcher's log), before calling back
//   callback now|never      default now
//   callback_delay_ms <n>   wait before calling back
//   bad_callback wrong_token|cr_before_lf   a failing callback made before the real one (repeatable)
//   ready_reply accept|refuse|silent        reply to the readiness answer (default accept)
//   open_reply accept|refuse|silent|swap_and_exit|accept_nul   reply to open requests (default
//                           accept); accept_nul is the acceptance followed by a NUL and junk
//                           before the LF, which is no acceptance
//   record yes|no           write the instance record (default yes)
//   lifetime_ms <n>         keep serving this long after the callback; -1: until "fake-app.stop"
//                           appears beside the executable (default 0)
//   end code <n> | end crash   how it ends (default code 0); crash is an access violation
//   update <package folder>  run an update from this downloaded package (once per work folder:
//                           "update.started" in the work folder marks it)
//   update_work <folder>    the update's own folder (preparo, intent, outcome, confirmation)
//   update_versao <v>, update_buildid <n>   what the package holds
//   status_reply accept|refuse|wrong|silent   answer to the orchestrator's hello (default
//                           accept; wrong is "ACEITO " with a space, which is no acceptance)
//   status_idle_clients <n> connections to its own status listener that never say a word, made
//                           before it starts the orchestrator (any local program could)
//   on_ready exit|stay      at PRONTO-PARA-TROCAR (default exit; stay keeps it running)
//   confirm yes|no          started as the version the intent names (app\VERSAO.txt says so),
//                           write the confirmation (default no)
//   confirm_delay_ms <n>    wait before confirming
//   relay <port>            forward each connection to its hand-off port, byte for byte both
//                           ways, to 127.0.0.1:<port> instead of answering it: the listener of
//                           another program (a JVM outside Wine) then serves the launchers, while
//                           this process owns the port they reach
//   callback relay          instead of calling back itself, take one connection (within 60 s) on
//                           a port of its own, recorded as <pid>.callback-relay, and carry it to
//                           the launcher's callback port byte for byte both ways: another program
//                           then makes the callback, over a connection this process owns
// The script is runtime\bin\fake-app.txt followed by app\fake-app.txt when there is one, so an
// update can ship a new version's behaviour as one of its files.
//
// What it records for the test, in "fake-app-log" beside the executable, per process id:
//   <pid>.args.txt (one argument a line), <pid>.env.txt (one variable a line), <pid>.port (its
//   hand-off port),
//   <pid>-<n>-<callback|open>.received and .sent (the bytes of each exchange), <pid>.ready once
//   the callback is done, <pid>.end with the code it is about to end with; in the update's work
//   folder: "orquestrador.pid", "status.recebido" (the orchestrator's hello), "eventos" (each
//   event line as it arrives), "eventos.fim" once the status exchange is over, and for each start "<pid>.resultado" (the outcome record it found).
#include "fake_app_win.h"

#include <shellapi.h>

#include <cstdint>

using namespace fake_app;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring folder = own_folder();
  const script s = read_script(folder);
  recorder rec{folder + L"\\fake-app-log", folder + L"\\fake-app-log\\" + std::to_wstring(GetCurrentProcessId())};
  CreateDirectoryW(rec.folder.c_str(), nullptr);

  int argc = 0;
  unique_local<LPWSTR*> owned_argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  wchar_t** argv = owned_argv.get();
  std::string args;
  for (int k = 0; argv && k < argc; ++k) args += utf8(argv[k]) + "\n";
  rec.save(L".args.txt", args);
  std::string environment;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1) environment += utf8(e) + "\n";
  FreeEnvironmentStringsW(block);
  rec.save(L".env.txt", environment);
  const properties p = argv ? read_properties(argc, argv) : properties{};
  owned_argv.reset();

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);

  // Hand-off port and instance record.
  const std::string token = random_token();
  unique_socket owned_listener = loopback_socket();
  SOCKET listener = owned_listener.get();
  sockaddr_in any_port = loopback(0);
  int size = sizeof any_port;
  bind(listener, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port);
  listen(listener, 8);
  getsockname(listener, reinterpret_cast<sockaddr*>(&any_port), &size);
  rec.save(L".port", std::to_string(ntohs(any_port.sin_port)));
  std::wstring record;
  wchar_t base[32768];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, 32768);
  if (s.write_record && n > 0 && n < 32768) {
    std::wstring records = std::wstring(base, n) + L"\\Vortaline\\instancias";
    CreateDirectoryW((std::wstring(base, n) + L"\\Vortaline").c_str(), nullptr);
    CreateDirectoryW(records.c_str(), nullptr);
    record = records + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    write_whole(record + L".tmp", std::to_string(ntohs(any_port.sin_port)) + "\n" + token + "\n");
    MoveFileExW((record + L".tmp").c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const std::string& line : s.print) {
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  if (s.relay_callback && p.callback_port != 0) {
    relay_callback(p, rec);
  } else if (s.call_back && p.callback_port != 0) {
    Sleep(s.callback_delay_ms);
    for (const std::string& flaw : s.bad_callbacks) call_back(p, s, rec, flaw);
    call_back(p, s, rec, "");
  }
  rec.save(L".ready", "");

  // The update: the new version's confirmation, the last outcome, a new update.
  const std::wstring install = install_folder_of(folder);
  bool close_now = false;
  if (!s.update_work.empty()) {
    confirm_if_new_version(s, install);
    const std::string outcome = read_whole(s.update_work + L"\\resultado.json");
    if (!outcome.empty()) rec.save(L".resultado", outcome);
    if (!s.update_package.empty()) close_now = run_update(s, install);
  }

  // Serve open requests for the scripted lifetime.
  const ULONGLONG started = GetTickCount64();
  const ULONGLONG safety_ms = 600000;
  const std::wstring stop_file = folder + L"\\fake-app.stop";
  while (!close_now) {
    ULONGLONG elapsed = GetTickCount64() - started;
    if (s.lifetime_ms >= 0 && elapsed >= static_cast<ULONGLONG>(s.lifetime_ms)) break;
    if (s.lifetime_ms < 0 && (GetFileAttributesW(stop_file.c_str()) != INVALID_FILE_ATTRIBUTES || elapsed > safety_ms)) break;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval tick{0, 100000};
    if (select(0, &readable, nullptr, nullptr, &tick) != 1) continue;
    if (s.relay_port != 0) relay_connection(listener, s.relay_port, rec);
    else if (!serve_open_request(listener, token, s, rec)) break;
  }

  owned_listener.reset();
  if (!record.empty()) DeleteFileW(record.c_str());
  rec.save(L".end", s.crash ? "crash" : std::to_string(s.end_code));
  if (s.crash) {
    volatile std::uintptr_t nowhere = 0;  // read at run time, so the compiler emits a real store
    *reinterpret_cast<volatile int*>(nowhere) = 1;
  }
  return static_cast<int>(s.end_code);
}
