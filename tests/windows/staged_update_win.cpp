/*
 * Builds a complete signed update on disk for the tests: an old installation under Program Files,
 * a staging folder of new files, the intent that names them, and a manifest made and signed by
 * host tools. The constructor runs these steps in order and stops at one that fails; only after
 * the last does it read the installation back as the old tree, from which the expected new tree is
 * computed. In memory a folder is a map from forward-slash paths to bytes, and a key ending in a
 * slash stands for a folder. Host programs run through small shell scripts that leave their output
 * and exit status in the scratch folder, which is polled for the result.
 */
#include "staged_update_win.h"

#include <cstdio>
#include <ctime>

#include "common/hex.h"
#include "common/sha256.h"
#include "updater/dev_signing_key.h"

namespace vortaline::testing {
namespace {

// Walks depth first. The prefix is empty at the top and ends in a slash below it, so keys are
// relative to the first folder. A folder that cannot be searched adds nothing, so a missing folder
// reads like an empty one.
void read_tree_into(const std::wstring& folder, const std::string& prefix, file_tree& out) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // Following these two entries would recurse without end.
    if (name == L"." || name == L"..") continue;
    const std::string relative = prefix + narrow(name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Naming the key is enough to create it with empty bytes; this is how an empty folder shows
      // up in a comparison.
      out[relative + "/"];
      read_tree_into(folder + L"\\" + name, relative + "/", out);
    } else {
      out[relative] = read_file(folder + L"\\" + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Each byte becomes one wide character, with no UTF-8 decoding, so relative paths must be ASCII.
// The cast through unsigned char keeps bytes from 0x80 up from being sign-extended.
std::wstring windows_path(const std::wstring& folder, const std::string& relative) {
  std::wstring path = folder + L"\\";
  for (char c : relative) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

// Single quotes for the host's shell.
std::string shell_quoted(const std::string& text) {
  // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string publisher_tool() { return unix_path_of(bin_folder() + L"\\publicar\\vortaline-publicar"); }

std::string version_file(const std::string& versao, std::uint64_t buildid, const std::string& base) {
  return "VORTALINE-VERSAO 1\nversao " + versao + "\nbuildid " + std::to_string(buildid) + "\nbase " + base + "\n";
}

// The newline before the name ties the match to the start of a line, so a field on the very first
// line is not found. A missing field gives an empty string; a last line without a newline is read
// to the end of the text.
std::string field_value(const std::string& text, const std::string& name) {
  const std::string start = "\n" + name + " ";
  std::size_t at = text.find(start);
  if (at == std::string::npos) return {};
  at += start.size();
  return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

file_tree read_tree(const std::wstring& folder) {
  file_tree out;
  read_tree_into(folder, "", out);
  return out;
}

// No parent folder is made before its files, so this relies on write_file to make it.
// CreateDirectoryW also fails on a folder that already exists, so its result is not counted as a
// failure.
bool write_tree(const std::wstring& folder, const file_tree& files) {
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const auto& [path, bytes] : files) {
    if (!path.empty() && path.back() != '/' && !write_file(windows_path(folder, path), bytes)) return false;
  }
  // Folders after the files, outer before inner (the order of the map), so empty ones exist too.
  for (const auto& [path, bytes] : files) {
    if (!path.empty() && path.back() == '/') CreateDirectoryW(windows_path(folder, path.substr(0, path.size() - 1)).c_str(), nullptr);
  }
  return true;
}

// An empty result means the trees are equal. The first pass finds missing and differing paths, the
// second those only the actual tree has.
std::string tree_difference(const file_tree& expected, const file_tree& actual) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& line) {
    // The count goes on past the twelve lines shown, so 15 differences give 12 lines and then "...
    // 3 more".
    if (++shown <= 12) out += line + "\n";
  };
  for (const auto& [path, bytes] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      note("missing: " + path);
    } else if (it->second != bytes) {
      note("differs: " + path + " (" + std::to_string(bytes.size()) + " bytes expected, " +
           std::to_string(it->second.size()) + " found)");
    }
  }
  for (const auto& [path, bytes] : actual) {
    if (!expected.count(path)) note("unexpected: " + path);
  }
  if (shown > 12) out += "... " + std::to_string(shown - 12) + " more\n";
  return out;
}

file_tree outside_work_folder(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    // Searching back from position 0 can match only at the start of the path; the work folder's
    // own key matches too and is dropped.
    if (path.rfind(".atualizacao/", 0) != 0) out.emplace(path, bytes);
  }
  return out;
}

file_tree files_of(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    if (path.empty() || path.back() != '/') out.emplace(path, bytes);
  }
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  return hex_lower(sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string utc_timestamp(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_s(&parts, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Starts the script and waits for its status file, up to the timeout. On a timeout finished stays
// false and the output holds what had been written so far.
host_result run_host_script(const std::string& script, const std::wstring& scratch, DWORD timeout_ms) {
  host_result result;
  static LONG counter = 0;
  // Each run gets its own file names, so the status of an earlier script in the same scratch
  // folder is never read as this one's.
  const std::wstring name = L"host-" + std::to_wstring(InterlockedIncrement(&counter));
  const std::wstring body = scratch + L"\\" + name + L".sh";
  const std::wstring status = scratch + L"\\" + name + L".status";
  const std::wstring output = scratch + L"\\" + name + L".out";
  const std::string status_unix = unix_path_of(status);
  // The status is written under another name and renamed, so once it exists it is complete.
  const std::string text = "( " + script + "\n) >" + shell_quoted(unix_path_of(output)) + " 2>&1\n" + "echo $? >" +
                           shell_quoted(status_unix + ".tmp") + "\nmv " + shell_quoted(status_unix + ".tmp") + " " +
                           shell_quoted(status_unix) + "\n";
  if (status_unix.empty() || !write_file(body, text)) return result;
  const std::string body_unix = unix_path_of(body);
  // Z: is Wine's usual drive for the host's root folder, which makes this the host's own shell.
  run_host(L"Z:\\bin\\sh", L"sh \"" + std::wstring(body_unix.begin(), body_unix.end()) + L"\"");
  result.finished = wait_until([&] { return file_exists(status); }, timeout_ms);
  result.output = read_file(output);
  if (result.finished) result.status = std::atoi(read_file(status).c_str());
  return result;
}

std::string dev_private_key() { return VORTALINE_DEV_PRIVATE_KEY; }

update_plan standard_plan() {
  update_plan plan;
  std::string big(200000, '\0');
  // A fixed pattern, the same in each run: byte 1 is 7919 >> 3 = 989, whose low eight bits are
  // 221. At 200000 bytes the file takes four reads of 65536 bytes, the last one short.
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>((k * 7919) >> 3);
  plan.installed = {
      {"app/lib/a.jar", "a antigo"},
      {"app/lib/fica.jar", "fica como está"},
      {"app/grande.bin", "grande antigo"},
      {"drivers/leitor.sys", "leitor antigo"},
      {"drivers/so-antigo.inf", "arquivo que a atualização não cita"},
  };
  // Against the installed files these cover a replaced file, a large one, one in new nested
  // folders, an empty one and a driver; fica.jar and so-antigo.inf are not staged and must
  // survive.
  plan.staged = {
      {"app/lib/a.jar", "a novo"},
      {"app/grande.bin", big},
      {"app/novo/pasta/adicionado.txt", "arquivo novo numa pasta nova"},
      {"app/vazio.dat", ""},
      {"drivers/leitor.sys", "leitor novo"},
  };
  return plan;
}

std::string intent_text(const std::wstring& staging, const std::wstring& scratch, std::uint64_t buildid,
                        const std::string& versao, DWORD pid_jvm) {
  return "VORTALINE-INTENCAO 1\nbuildid " + std::to_string(buildid) + "\nversao " + versao + "\npreparo " +
         narrow(staging) + "\nresultado " + narrow(scratch + L"\\resultado.txt") + "\npendente " +
         narrow(scratch + L"\\pendente.txt") + "\nporta 1\nsegredo 0123456789abcdef0123456789abcdef\npid_jvm " +
         std::to_string(pid_jvm) + "\npid_x86 0\n";
}

staged_update::staged_update(const update_plan& plan) : plan_(plan), scratch_(L"upd") {
  install_knobs knobs;
  knobs.parent = L"C:\\Program Files";
  knobs.folder_length = plan.install_folder_length;
  install_ = std::make_unique<test_install>(knobs);
  file_tree installed = plan_.installed;
  // Set after the plan's files are copied, so it replaces a version file the plan may list itself.
  installed["app/VERSAO.txt"] = version_file(plan_.installed_versao, plan_.installed_buildid, plan_.installed_base);
  staging_ = scratch_ / L"preparo";
  intent_ = scratch_ / L"intencao.txt";
  if (!write_tree(install_->folder(), installed) || !write_tree(staging_, plan_.staged)) {
    error_ = "the installation or the staging folder could not be written";
    return;
  }
  CreateDirectoryW(staging_.c_str(), nullptr);
  // Both folders exist even when the plan stages nothing in them.
  CreateDirectoryW((staging_ + L"\\app").c_str(), nullptr);
  CreateDirectoryW((staging_ + L"\\drivers").c_str(), nullptr);
  if (!write_file(intent_, intent_text(staging_, scratch_.path(), plan_.buildid, plan_.versao, GetCurrentProcessId()))) {
    error_ = "the intent could not be written";
    return;
  }
  if (!publish()) return;
  // Read only once everything is in place; after an earlier return the old tree stays empty, and
  // new_tree would then hold no installed files.
  old_tree_ = read_tree(install_->folder());
}

bool staged_update::publish() {
  if (dev_private_key().empty()) {
    error_ = "built with the publisher's key: no development key to sign with";
    return false;
  }
  // The tool refuses a window that the applier would refuse on the clock or for its length; such
  // a manifest is the tool's with the plan's window put in, signed again with openssl.
  const std::int64_t now = now_seconds();
  // The tool signs the plan's window itself if it ends after now, starts at most one day ahead and
  // lasts at most 400 days. A window starting two days ahead fails this: the tool then gets one
  // from an hour ago to 30 days ahead, which is replaced below.
  const bool tool_signs_window = plan_.validade > now && plan_.emitido_em <= now + one_day &&
                                 plan_.validade - plan_.emitido_em <= 400 * one_day;
  const std::int64_t emitido_em = tool_signs_window ? plan_.emitido_em : now - one_hour;
  const std::int64_t validade = tool_signs_window ? plan_.validade : now + 30 * one_day;
  const std::string script = shell_quoted(publisher_tool()) + " --pasta " + shell_quoted(unix_path_of(staging_)) + " --versao " +
                             plan_.versao + " --buildid " + std::to_string(plan_.buildid) + " --base-compat " +
                             shell_quoted(plan_.base_compat) + " --emitido-em " + utc_timestamp(emitido_em) +
                             " --validade " + utc_timestamp(validade) + " --chave " + shell_quoted(dev_private_key()) +
                             " --allow-unprotected-key";  // the development key is stored unencrypted
  host_result r = run_host_script(script, scratch_.path());
  if (!r.finished || r.status != 0) {
    error_ = "vortaline-publicar failed: " + r.output;
    return false;
  }
  if (tool_signs_window) return true;
  std::string text = manifest();
  // Built from the same two values the script was given, so it matches the tool's lines byte for
  // byte however long the script took.
  const std::string made = "emitido_em " + utc_timestamp(emitido_em) + "\nvalidade " + utc_timestamp(validade) + "\n";
  const std::size_t at = text.find(made);
  if (at == std::string::npos) {
    error_ = "the tool's manifest has no window to replace";
    return false;
  }
  text.replace(at, made.size(),
               "emitido_em " + utc_timestamp(plan_.emitido_em) + "\nvalidade " + utc_timestamp(plan_.validade) + "\n");
  // The changed text no longer fits the tool's signature, so it needs a new one.
  return sign_manifest(text);
}

// Starts from the old tree, so installed files the update does not name are expected to stay as
// they were.
file_tree staged_update::new_tree() const {
  file_tree out = old_tree_;
  for (const auto& [path, bytes] : plan_.staged) {
    out[path] = bytes;
    // Adds each parent folder of a staged file: app/novo/pasta/adicionado.txt gives app/,
    // app/novo/ and app/novo/pasta/. Keys already present keep their value.
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) out[path.substr(0, at + 1)];
  }
  out["app/VERSAO.txt"] = version_text();
  return out;
}

// The version and build are the new ones, but the base stays that of the installation.
std::string staged_update::version_text() const {
  return version_file(plan_.versao, plan_.buildid, plan_.installed_base);
}

std::string staged_update::sign_script(const std::string& manifest_path, const std::string& key) const {
  // The signature goes beside the manifest under the same name: manifesto.txt gives manifesto.sig.
  // The path needs a dot in its file name.
  const std::string signature = manifest_path.substr(0, manifest_path.rfind('.')) + ".sig";
  return "openssl dgst -sha256 -sign " + shell_quoted(key) + " -out " + shell_quoted(signature) + " " + shell_quoted(manifest_path);
}

bool staged_update::sign_manifest(const std::string& text, const std::string& other_key) {
  const std::wstring path = staging_ + L"\\manifesto.txt";
  // Removed first, so a failed signing cannot leave the signature of the previous text behind.
  DeleteFileW((staging_ + L"\\manifesto.sig").c_str());
  if (!write_file(path, text)) return false;
  host_result r =
      run_host_script(sign_script(unix_path_of(path), other_key.empty() ? dev_private_key() : other_key), scratch_.path());
  if (!r.finished || r.status != 0) {
    error_ = "openssl failed to sign: " + r.output;
    return false;
  }
  return true;
}

// Only returns the text; sign_manifest writes and signs it. The entry lines go in unchecked and in
// the given order. Without a key_id it is taken from the manifest now on disk, which must
// therefore still have one.
std::string staged_update::manifest_for(const std::vector<std::string>& entry_lines, const std::string& key_id) const {
  std::string text = "VORTALINE-ATUALIZACAO-WINDOWS 1\nplataforma windows-x64\nversao " + plan_.versao + "\nbuildid " +
                     std::to_string(plan_.buildid) + "\nbase_compat " + plan_.base_compat + "\nemitido_em " +
                     utc_timestamp(plan_.emitido_em) + "\nvalidade " + utc_timestamp(plan_.validade) + "\nkey_id " +
                     (key_id.empty() ? field_value(manifest(), "key_id") : key_id) + "\n";
  for (const std::string& line : entry_lines) text += line + "\n";
  return text;
}

// The digest, the size in bytes and the path: the bytes "abc" for app/x give ba7816bf...15ad 3
// app/x.
std::string staged_update::entry_line(const std::string& path, const std::string& bytes) {
  return sha256_hex(bytes) + " " + std::to_string(bytes.size()) + " " + path;
}

// Returns the key's Unix path, or an empty string on failure. Check for empty before passing it to
// sign_manifest, which takes an empty key to mean the development key. A second call writes over
// the first key.
std::string staged_update::make_other_key() {
  const std::string key = unix_path_of(scratch_.path()) + "/outra-chave.pem";
  host_result r = run_host_script("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out " + shell_quoted(key),
                                  scratch_.path());
  return r.finished && r.status == 0 ? key : std::string();
}

}  // namespace vortaline::testing
