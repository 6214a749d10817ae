#pragma once
// A real test installation with a signed update staged for it, as the desktop application leaves
// one for the applier: the new files under app\ and drivers\ of a staging folder, manifesto.txt
// and manifesto.sig made by the native vortaline-publicar with this build's development key, and
// an intent file naming it all. Attack and refusal tests break one piece after it is made.
//
// Signing runs on the host (the publisher's tool and openssl are Linux programs): a small shell
// script is started from Wine, and its end is told by the status file it writes last.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support_win.h"

namespace vortaline::testing {

// A folder's files by relative path with "/" separators ("app/lib/a.jar"), each with its bytes.
// Folders are listed as "<path>/" with no bytes, so an empty folder left behind shows too.
using file_tree = std::map<std::string, std::string>;

file_tree read_tree(const std::wstring& folder);
bool write_tree(const std::wstring& folder, const file_tree& files);
// Empty when the trees are equal byte for byte; otherwise the first differences, one a line
// (missing, unexpected, or differing files), for an assertion message.
std::string tree_difference(const file_tree& expected, const file_tree& actual);
// The tree without the update's work folder (".atualizacao/" and what is below it).
file_tree outside_work_folder(const file_tree& tree);
// The tree without its folder entries: for comparisons where an empty folder left behind does not
// count.
file_tree files_of(const file_tree& tree);

std::string sha256_hex(const std::string& bytes);
std::int64_t now_seconds();                          // the system clock, seconds since 1970 UTC
std::string utc_timestamp(std::int64_t seconds);      // "YYYY-MM-DDTHH:MM:SSZ"

inline constexpr std::int64_t one_hour = 3600;
inline constexpr std::int64_t one_day = 86400;

struct host_result {
  bool finished = false;  // the script ended within the time
  int status = -1;        // its exit status
  std::string output;     // its standard output and error
};
// Runs `script` with the host's sh in `scratch` (a folder of this Wine's drive, given as a
// Windows path) and waits up to `timeout_ms` for its end.
host_result run_host_script(const std::string& script, const std::wstring& scratch, DWORD timeout_ms = 120000);

// The development key's private half (a host path); empty in a build with the publisher's key,
// where no test can sign.
std::string dev_private_key();

// What the installation holds before the update and what the update brings. The installation
// also holds what test_install makes (Vortaline.exe, the runtime, Vortaline.jar, the arguments)
// and app/VERSAO.txt made from the installed fields.
struct update_plan {
  file_tree installed;  // app/ and drivers/ files of the installation
  file_tree staged;     // the update's files, under app/ and drivers/ of the staging folder
  std::string installed_versao = "10.1.0";
  std::uint64_t installed_buildid = 100;
  std::string installed_base = "base-a";
  std::string versao = "10.2.0";
  std::uint64_t buildid = 200;
  std::string base_compat = "base-a,base-b";
  std::int64_t emitido_em = now_seconds() - one_hour;
  std::int64_t validade = now_seconds() + 30 * one_day;
  std::size_t install_folder_length = 0;  // install_knobs::folder_length
};

// A small update: a replaced file in app/ and one in drivers/, an added file in a new folder,
// a file of several 64 KiB pieces, an empty file, and installed files the update leaves alone.
update_plan standard_plan();

// The installation (under C:\Program Files: under this Wine every process is an administrator,
// and only there may an administrator's update change an installation), the staging folder and
// the intent, all made at construction. ready() tells whether everything was made and signed.
class staged_update {
 public:
  explicit staged_update(const update_plan& plan = standard_plan());
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const update_plan& plan() const { return plan_; }
  const test_install& install() const { return *install_; }
  std::wstring exe() const { return install_->exe(); }
  const std::wstring& staging() const { return staging_; }
  const std::wstring& intent() const { return intent_; }
  const temp_folder& scratch() const { return scratch_; }

  // The whole install folder now, before the applier ran (as made), and as a committed update
  // must leave it: the installed files with the staged ones laid over them and app/VERSAO.txt
  // holding the version text below.
  file_tree current_tree() const { return read_tree(install_->folder()); }
  const file_tree& old_tree() const { return old_tree_; }
  file_tree new_tree() const;
  // "VORTALINE-VERSAO 1\nversao <versao>\nbuildid <buildid>\nbase <installed base>\n".
  std::string version_text() const;

  std::string manifest() const { return read_file(staging_ + L"\\manifesto.txt"); }
  // Writes `text` as the manifest and signs it with the development key, or with `other_key`
  // (a host path of a private key) when given: for manifests the publisher's tool would refuse
  // to make.
  bool sign_manifest(const std::string& text, const std::string& other_key = {});
  // The manifest the publisher's tool would write for these entries and this plan's header,
  // with `key_id` (empty: the development key's identifier, read from the signed manifest).
  std::string manifest_for(const std::vector<std::string>& entry_lines, const std::string& key_id = {}) const;
  // "<sha256> <size> <path>" for `bytes` at `path`.
  static std::string entry_line(const std::string& path, const std::string& bytes);

  // A fresh 3,072-bit RSA key (host path) in the scratch folder, for signatures by another key.
  std::string make_other_key();

 private:
  bool publish();
  std::string sign_script(const std::string& manifest_path, const std::string& key) const;

  update_plan plan_;
  std::unique_ptr<test_install> install_;
  temp_folder scratch_;
  std::wstring staging_;
  std::wstring intent_;
  file_tree old_tree_;
  std::string error_;
};

// The intent file the desktop application writes for an update: staging folder, outcome and
// confirmation paths under `scratch`, the given build and version, an unused status port, and
// `pid_jvm` (a process that is not this installation's runtime, so the applier need not wait).
std::string intent_text(const std::wstring& staging, const std::wstring& scratch, std::uint64_t buildid,
                        const std::string& versao, DWORD pid_jvm);

}  // namespace vortaline::testing
