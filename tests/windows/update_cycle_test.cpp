// Whole updates under Wine: the stand-in application of 10.1 started through the real
// Vortaline.exe stages a signed 10.2 and starts the real orchestrator, which drives the real
// applier and reopens the real program.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "common/handle_win.h"
#include "common/loopback_win.h"
#include "common/winsock_win.h"
#include "update_cycle_support_win.h"

namespace vortaline::testing {
namespace {

std::vector<std::string> log_lines_with(const user_data& user, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(read_file(user.log_path()))) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(UpdateCycle, AConfirmedUpdateIsCommittedAndTheNewVersionRuns) {
  quiet_crash_handler();
  update_cycle cycle;
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  const std::string old_version = cycle.version_file();
  const ULONGLONG started = GetTickCount64();

  run_result first = cycle.start();
  EXPECT_EQ(first.exit_code, 0u) << "the old application closed normally at PRONTO-PARA-TROCAR";
  EXPECT_EQ(cycle.orchestrator_exit(), 0u);
  const ULONGLONG lasted = GetTickCount64() - started;

  EXPECT_EQ(cycle.events(), std::vector<std::string>{"PRONTO-PARA-TROCAR"}) << "the application closed after it";
  EXPECT_EQ(cycle.record_field("desfecho"), "atualizado") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "");
  EXPECT_EQ(cycle.record_field("versao_alvo"), "10.2.0");
  EXPECT_EQ(cycle.record_field("buildid"), "200");
  EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
  EXPECT_NE(cycle.version_file(), old_version);
  EXPECT_TRUE(cycle.work_folder_empty());
  // The new version came up and confirmed itself.
  EXPECT_TRUE(file_exists(cycle.work() + L"\\pendente.txt"));
  EXPECT_EQ(read_file(cycle.work() + L"\\pendente.txt"), "VORTALINE-CONFIRMADO 1\nbuildid 200\nversao 10.2.0\n");
  EXPECT_GE(cycle.applications_started(), 2u);
  // The orchestrator relayed the swap and ordered the commit.
  const std::string log = read_file(cycle.user().log_path());
  for (const char* line : {"atualização para 10.2.0 (build 200)\r\n", "evento do aplicador: 5\r\n",
                           "evento do aplicador: 8\r\n", "reabertura: confirmada (código 0)\r\n",
                           "fim do aplicador: evento 9\r\n", "resultado: atualizado ()\r\n",
                           "o aplicador terminou com o código 0\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(cycle.boxes().empty());
  EXPECT_TRUE(cycle.applications_ended());
  std::printf("update cycle under Wine: %llu ms from the user's start to the orchestrator's end\n",
              static_cast<unsigned long long>(lasted));
}

// Any local program can connect to the application's status listener before the orchestrator
// does; the application serves them beside it, so the update goes on as without them.
TEST(UpdateCycle, IdleConnectionsToTheStatusListenerDoNotStopTheUpdate) {
  quiet_crash_handler();
  update_cycle cycle({"status_idle_clients 4\n"});
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  EXPECT_EQ(cycle.start().exit_code, 0u);
  EXPECT_EQ(cycle.orchestrator_exit(), 0u);
  EXPECT_EQ(cycle.events(), std::vector<std::string>{"PRONTO-PARA-TROCAR"});
  EXPECT_EQ(cycle.record_field("desfecho"), "atualizado") << cycle.record();
  EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
  EXPECT_TRUE(cycle.applications_ended());
}

// What the new version does once reopened decides the order, and the order what stays installed.
TEST(UpdateCycle, TheNewVersionsFirstStartDecidesWhatStays) {
  quiet_crash_handler();
  struct row {
    const char* what;
    std::string new_version;
    DWORD exit;
    const char* desfecho;
    const char* motivo;
    bool new_files;
  };
  const row rows[] = {
      // The reopened launcher reports the crash in a box, answered, and ends with the code 3.
      {"dies at start", "callback never\nend code 3\n", 214, "falhou_desfeito", "nova-nao-abriu", false},
      // Ending normally without a confirmation is no proof either way: the new files stay.
      {"ends at once without confirming", "confirm no\n", 0, "aguardando_confirmacao", "prazo", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    update_cycle cycle({"", r.new_version});
    ASSERT_TRUE(cycle.ready()) << cycle.error();
    cycle.start();
    EXPECT_EQ(cycle.orchestrator_exit(), r.exit);
    EXPECT_EQ(cycle.record_field("desfecho"), r.desfecho) << cycle.record();
    EXPECT_EQ(cycle.record_field("motivo"), r.motivo);
    if (r.new_files) {
      EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
    } else {
      EXPECT_EQ(tree_difference(update_cycle::files_of(cycle.old_program_files()),
                                update_cycle::files_of(cycle.program_files())),
                "");
      EXPECT_TRUE(cycle.work_folder_empty());
      // The reopened program reported the new version's end to the user, and the old version is
      // started again after the undo.
      EXPECT_EQ(cycle.boxes().size(), 1u);
      EXPECT_TRUE(wait_until([&] { return cycle.applications_started() >= 3; }, 30000));
    }
    cycle.app().stop();
    EXPECT_TRUE(cycle.applications_ended(120000));
  }
}

TEST(UpdateCycle, AnUpdateTheApplierRefusesLeavesTheOldVersionRunning) {
  quiet_crash_handler();
  update_cycle cycle({"lifetime_ms -1\n", "confirm yes\n"});
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  // The package is damaged after it was signed: a staged file of the signed size no longer
  // matches its hash.
  ASSERT_TRUE(write_file(cycle.update().staging() + L"\\drivers\\leitor.sys", "leitor NOVO"));

  background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
  EXPECT_EQ(cycle.orchestrator_exit(), 212u);
  EXPECT_EQ(cycle.events(), std::vector<std::string>{"FALHOU HASH"});
  EXPECT_EQ(cycle.record_field("desfecho"), "recusado") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "pacote");
  EXPECT_EQ(tree_difference(cycle.old_program_files(), cycle.program_files()), "");
  // The application never closed: it still runs on the old version, and nothing was reopened.
  EXPECT_FALSE(user_start.finished());
  EXPECT_EQ(cycle.applications_started(), 1u);
  cycle.app().stop();
  EXPECT_EQ(user_start.wait().exit_code, 0u);
}

// The application must prove nothing to the orchestrator but must accept it: any answer but
// "ACEITO" ends the orchestrator before it asks for anything.
TEST(UpdateCycle, TheOrchestratorAsksNothingOfAnApplicationThatDoesNotAcceptIt) {
  for (const char* reply : {"refuse", "wrong", "silent"}) {
    SCOPED_TRACE(reply);
    update_cycle cycle({std::string("status_reply ") + reply + "\n", "confirm yes\n"});
    ASSERT_TRUE(cycle.ready()) << cycle.error();
    background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
    EXPECT_EQ(cycle.orchestrator_exit(60000), 210u);
    // It proved itself with the intent's secret all the same.
    const std::string intent = read_file(cycle.work() + L"\\intencao.txt");
    const std::size_t at = intent.find("\nsegredo ") + 9;
    EXPECT_EQ(read_file(cycle.work() + L"\\status.recebido"),
              "VORTALINE-ATUALIZAR 1\n" + intent.substr(at, 32) + "\nORQUESTRADOR\n");
    EXPECT_FALSE(file_exists(cycle.work() + L"\\resultado.json")) << "no record";
    EXPECT_FALSE(file_exists(cycle.install() / L".atualizacao")) << "no applier ran";
    EXPECT_EQ(log_lines_with(cycle.user(), "a JVM de origem não respondeu").size(), 1u);
    cycle.app().stop();
    user_start.wait();
  }
}


// ---- the applier connection ----------------------------------------------------------------------

// The applier the orchestrator `orchestrator` started, frozen before it connects: its threads are
// suspended as soon as it shows, and its command line (port and secret) read.
class frozen_applier {
 public:
  explicit frozen_applier(DWORD orchestrator) {
    // Looked for without pause: a started applier connects within milliseconds.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (pid_ == 0 && GetTickCount64() < deadline) {
      unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == orchestrator && _wcsicmp(entry.szExeFile, L"Vortaline.exe") == 0) {
          pid_ = entry.th32ProcessID;
        }
      }
    }
    if (pid_ == 0) return;
    set_suspended(true);
    read_command_line();
  }
  ~frozen_applier() { resume(); }
  void resume() {
    if (suspended_) set_suspended(false);
  }
  DWORD pid() const { return pid_; }
  const std::vector<std::wstring>& arguments() const { return arguments_; }

 private:
  void set_suspended(bool suspend) {
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != pid_) continue;
      unique_handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
      if (thread) suspend ? SuspendThread(thread.get()) : ResumeThread(thread.get());
    }
    suspended_ = suspend;
  }
  // From the process's own parameters block, as the system keeps it (x64 layout).
  void read_command_line() {
    using query = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    auto nt_query = reinterpret_cast<query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryInformationProcess")));
    unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid_));
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    if (!nt_query || !process || nt_query(process.get(), 0, &basic, sizeof basic, &size) != 0) return;
    auto read = [&](std::uintptr_t at, void* out, std::size_t length) {
      SIZE_T got = 0;
      return ReadProcessMemory(process.get(), reinterpret_cast<const void*>(at), out, length, &got) && got == length;
    };
    std::uintptr_t parameters = 0;
    UNICODE_STRING line{};
    if (!read(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + 0x20, &parameters, sizeof parameters) ||
        !read(parameters + 0x70, &line, sizeof line)) {
      return;
    }
    std::wstring text(line.Length / sizeof(wchar_t), L'\0');
    if (!read(reinterpret_cast<std::uintptr_t>(line.Buffer), text.data(), line.Length)) return;
    int count = 0;
    unique_local<LPWSTR*> argv(CommandLineToArgvW(text.c_str(), &count));
    for (int k = 0; argv.get() && k < count; ++k) arguments_.push_back(argv.get()[k]);
  }

  DWORD pid_ = 0;
  bool suspended_ = false;
  std::vector<std::wstring> arguments_;
};

// A client on the orchestrator's applier port: what it sent, and everything that came back before
// the orchestrator closed the connection (or 15 s passed). Nothing when it could not connect.
std::optional<std::string> knock(std::uint16_t port, const std::string& hello) {
  unique_socket socket = loopback_connect(port);
  if (!socket) return std::nullopt;
  if (!hello.empty()) send_all(socket.get(), hello, 5000);
  std::string answer;
  char line[256];
  while (std::optional<std::string_view> got = receive_line(socket.get(), line, sizeof line, 15000)) {
    answer.append(*got).append("\n");
  }
  return answer;
}

TEST(UpdateCycle, TheApplierConnectionTakesOnlyTheApplierAndOnlyOnce) {
  quiet_crash_handler();
  winsock_session winsock;
  ASSERT_TRUE(winsock.started());
  update_cycle cycle;
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
  DWORD orchestrator = 0;
  ASSERT_TRUE(wait_until([&] { return (orchestrator = cycle.orchestrator_pid()) != 0; }, 60000));
  frozen_applier applier(orchestrator);
  ASSERT_NE(applier.pid(), 0u);
  ASSERT_EQ(applier.arguments().size(), 5u) << "the applier's command line could not be read";
  const std::uint16_t port = static_cast<std::uint16_t>(std::wcstoul(applier.arguments()[3].c_str(), nullptr, 10));
  const std::string secret = narrow(applier.arguments()[4]);

  struct row {
    const char* what;
    std::string hello;
  };
  const row rows[] = {
      {"wrong secret", "VORTALINE-ATUALIZAR 1\n" + std::string(32, 'a') + "\nAPLICADOR\n"},
      {"the status connection's role", "VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n"},
      {"secret in capitals", "VORTALINE-ATUALIZAR 1\n" + std::string(secret.size(), 'A') + "\nAPLICADOR\n"},
      {"silent client", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<std::string> answer = knock(port, r.hello);
    ASSERT_TRUE(answer.has_value()) << "the orchestrator stopped listening for its applier";
    EXPECT_EQ(*answer, "") << "a wrong client is dropped without a word";
  }

  // The real applier is still accepted after them; once it is, nobody else is.
  applier.resume();
  ASSERT_TRUE(wait_until([&] { return file_exists(cycle.install() / L".atualizacao"); }, 60000));
  EXPECT_FALSE(knock(port, "VORTALINE-ATUALIZAR 1\n" + secret + "\nAPLICADOR\n").has_value())
      << "a second connection reached the orchestrator";
  EXPECT_EQ(cycle.orchestrator_exit(), 0u);
  EXPECT_EQ(cycle.record_field("desfecho"), "atualizado") << cycle.record();
  user_start.wait();
}

}  // namespace
}  // namespace vortaline::testing
