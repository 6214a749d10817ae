// vortaline-publicar: makes the signed description of an update (manifesto.txt and
// manifesto.sig) that Vortaline's applier accepts, and makes signing key pairs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/durable_file_linux.h"
#include "common/unique_fd_linux.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "publicar/detached_signature.h"
#include "publicar/key_statements.h"
#include "publicar/signing_key.h"
#include "publicar/update_folder.h"
#include "publicar/verify_folder.h"
#include "updater/format_values.h"
#include "updater/key_statement.h"
#include "updater/manifest.h"

namespace {

using namespace vortaline;
using namespace vortaline::publicar;

// Kept apart so that a script can tell an update that was refused from a command line that was
// wrong. The help text promises these numbers.
constexpr int exit_ok = 0;
constexpr int exit_refused = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_text = R"(vortaline-publicar: makes a signed update of Vortaline for Windows, and the key that signs it.

Sign an update:
  vortaline-publicar --folder FOLDER --update-version VERSION --build-id N --compatible-bases BASES
                     --valid-until TIME [--issued-at TIME] --key KEY.pem [passphrase]
                     [--remove-list FILE] [--remove-absent MANIFEST] [--previous MANIFEST]

  --folder FOLDER           the staging folder: the new files under app/ and drivers/; receives
                            manifesto.txt and manifesto.sig
  --update-version VERSION  the new version, 1 to 4 numbers separated by dots (10.2.0)
  --build-id N              the new build number, higher than the installed one
  --compatible-bases BASES  installed bases the update applies to, separated by commas (base-a,base-b)
  --valid-until TIME        the end of the validity window, YYYY-MM-DDTHH:MM:SSZ in UTC
  --issued-at TIME          its start; now when left out. The window must not have ended, must
                            start at most a day ahead and last at most 400 days (the applier
                            refuses a longer one)
  --key KEY.pem             the private key, RSA 3,072 bits
  --remove-list FILE        files of the installation the update removes, one path a line
  --remove-absent MANIFEST  remove what this earlier manifest lists and the folder no longer holds
  --previous MANIFEST       the previous release's manifest: the new version and build id must be
                            newer, and not implausibly far ahead (a build id too high would lock
                            out every later release)

Make a key pair, or show the values of an existing one:
  vortaline-publicar --generate-key NEW.pem [passphrase]
  vortaline-publicar --show-key KEY.pem [passphrase]

  Both print the build settings of a Vortaline that trusts the key:
    VORTALINE_SIGNING_PUBLIC_KEY=<the public key block, 822 hex digits>
    VORTALINE_SIGNING_KEY_ID=vortaline-<16 hex digits>
  --generate-key writes the private key encrypted (AES-256) under the passphrase, readable by its
  owner only, and the public key block to NEW.pub (NEW.pem.pub for a name not ending in .pem),
  the file that configure (-DVORTALINE_SIGNING_PUBLIC_KEY_FILE=NEW.pub) and scripts/release
  (--public-key NEW.pub) take instead of the two values. It never overwrites a file.

Sign any file with the manifest's scheme (FILE.sig; the delivery's channel documents):
  vortaline-publicar --sign-file FILE --key KEY.pem [passphrase]

Change the signing key as planned (a new token, a new owner):
  vortaline-publicar --sign-next-key NEXT.pub --key CURRENT.pem --key-statements chaves.txt [passphrase]

  Adds to chaves.txt (made when missing) a statement signed by the current key that names the
  next one; up to 8 keys follow one another. Sign every later update with the newest key and
  --key-statements chaves.txt: the statements go beside the manifest, and an installed Vortaline
  follows them from its built-in key, forward only. This covers a planned change, not a stolen
  key: whoever holds a key can sign a statement as well; a stolen key needs a new installer.

  --key-statements FILE     (when signing) the statements that lead to --key

Check a signed folder before uploading it:
  vortaline-publicar --verify FOLDER --public-key KEY.pub

  The signature, the key the manifest names, the manifest, and every file it lists (size and
  SHA-256), as the applier of a build that trusts KEY.pub will check them.

A key stored unencrypted, or a key or passphrase file that other users may read or change, is
refused for signing:
  --allow-unprotected-key   signs with it all the same (for throwaway test keys)

The passphrase (never on the command line):
  --pass-file FILE          the first line of FILE
  --pass-stdin              the first line of standard input
  --pass-env NAME           the value of the environment variable NAME
  Without one of them it is asked on the terminal when the key is encrypted.

  --help                    this text
  --version                 the tool's version

Refuses, with a message and exit code 1, whatever the applier would refuse: invalid or reserved
file names (con, nul, com1, lpt1...), names that differ only in letter case, files over 300 MiB,
more than 4,096 files, a validity window that ends before it starts, has ended, starts more than
a day ahead or lasts over 400 days, a malformed version, build id or base list, a key that is not
RSA 3,072 bits. Only the applier checks the installed version (the new one must be newer, the
installed base must be in the list) and its own clock.

The Portuguese spellings of earlier versions are still accepted, for a while, as aliases:
--pasta (--folder), --versao (--update-version), --buildid (--build-id), --base-compat
(--compatible-bases), --validade (--valid-until), --emitido-em (--issued-at), --chave (--key),
--senha-arquivo (--pass-file), --gerar-chave (--generate-key), --mostrar-chave (--show-key),
--verificar (--verify), --ajuda (--help).

Exit codes: 0 done; 1 refused; 2 wrong usage.
)";

// Every option: its name, the earlier Portuguese spelling kept as an alias, and whether a value
// follows it.
struct option_spec {
  // The key under which the option is stored, whichever spelling was typed; the rest of the
  // program looks up this name only.
  const char* name;
  // Null when there is no earlier spelling, so it must be tested before it is compared.
  const char* alias;
  bool takes_value;
};
// The one place where an option is made known to the parser. An entry here is not enough for the
// modes that count their options: they refuse extras until their count is changed too.
constexpr option_spec option_table[] = {
    {"--folder", "--pasta", true},
    {"--update-version", "--versao", true},
    {"--build-id", "--buildid", true},
    {"--compatible-bases", "--base-compat", true},
    {"--valid-until", "--validade", true},
    {"--issued-at", "--emitido-em", true},
    {"--key", "--chave", true},
    {"--pass-file", "--senha-arquivo", true},
    {"--pass-stdin", nullptr, false},
    {"--pass-env", nullptr, true},
    {"--generate-key", "--gerar-chave", true},
    {"--show-key", "--mostrar-chave", true},
    {"--verify", "--verificar", true},
    {"--public-key", nullptr, true},
    {"--remove-list", nullptr, true},
    {"--remove-absent", nullptr, true},
    {"--previous", nullptr, true},
    {"--sign-next-key", nullptr, true},
    {"--key-statements", nullptr, true},
    {"--allow-unprotected-key", nullptr, false},
    {"--sign-file", nullptr, true},
};

// Messages go to standard error, which leaves standard output to the results a script may capture.
void say_error(const std::string& message) { std::fprintf(stderr, "vortaline-publicar: %s\n", message.c_str()); }

// Returns the exit code, so that a caller can report and leave in one statement.
int usage_error(const std::string& message) {
  say_error(message);
  std::fprintf(stderr, "See vortaline-publicar --help for the options.\n");
  return exit_usage;
}

// The current time in the form --issued-at takes, so a default start passes through the same
// checks as a typed one. The text is 20 characters plus the terminator, well within the buffer.
std::string now_utc() {
  std::time_t t = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Writes under a temporary name, flushed, and renames, so a failed run or a power cut leaves no
// half-written file.
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::filesystem::path temporary = path;
  // Appends to the file name without a separator, so the temporary file lies in the same folder
  // and the rename stays within one file system.
  temporary += ".parcial";
  // The mode is the widest one allowed; the process's umask narrows it as for an ordinary new
  // file.
  return write_file_durably(path.c_str(), temporary.c_str(), data, size, 0666) == 0;
}

// A file that must not exist yet, readable by everyone (a public key).
bool write_new_file(const std::string& path, const std::string& text) {
  bool written;
  {
    // O_EXCL makes the existence check and the creation one step, and it refuses a symbolic link
    // as well, even a dangling one.
    unique_fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    // Returns before the cleanup below: the file may be someone else's, and only one made here may
    // be deleted.
    if (!file.valid()) return false;
    // A write error may appear only at the flush or the close, so all three have to succeed, in
    // this order.
    written = write_all(file.get(), text.data(), text.size()) == 0 && flush_to_disk(file.get()) == 0 &&
              file.close() == 0;
  }
  // From here on the file is this call's own, and a partial one would block the next attempt,
  // since the name must not exist yet.
  if (!written) {
    ::unlink(path.c_str());
    return false;
  }
  // On Linux the new name lives in the folder, which needs its own flush to outlast a power cut.
  sync_parent_folder(path.c_str());
  return true;
}

// Prints NAME=value lines that can be passed on as they are. Both values are derived from the key,
// so they match each other.
void print_key_settings(EVP_PKEY* key) {
  std::printf("VORTALINE_SIGNING_PUBLIC_KEY=%s\n", hex_lower(public_key_blob(key)).c_str());
  std::printf("VORTALINE_SIGNING_KEY_ID=%s\n", key_identifier(key).c_str());
}

// The key that signs, refused when it is stored unencrypted or others may read it (or its
// passphrase file), unless the caller accepts that risk by name.
unique_pkey load_key_to_sign(const std::string& path, const passphrase_source& passphrase, bool risk_accepted,
                             std::string& error) {
  // The risks are looked at before the key is loaded, so a refused key is never opened for
  // signing.
  const std::vector<std::string> risks = key_file_risks(path, passphrase);
  if (!risks.empty() && !risk_accepted) {
    // Prints every risk but the last, which travels in `error` for the caller to print: of three,
    // two are printed here and the third is returned. Writing `k + 1 < size` avoids subtracting
    // from an unsigned size.
    for (std::size_t k = 0; k + 1 < risks.size(); ++k) say_error(risks[k]);
    error = risks.back() + " (--allow-unprotected-key signs all the same, for test keys)";
    return nullptr;
  }
  return load_signing_key(path, passphrase, error);
}

// Ends a refused signing. An earlier signing's manifest (and statements) would no longer describe
// the folder's files, and an upload of the folder would be refused in the field or, worse, carry
// files the manifest does not name: they are removed, and the message says so.
int refuse_publication(const std::filesystem::path& folder) {
  bool removed = false;
  for (const char* name : {"manifesto.txt", "manifesto.sig", "chaves.txt"}) {
    std::error_code ec;
    // With an error code passed in, a missing file is no exception and no removal, so `removed`
    // tells whether an earlier publication was really there.
    if (std::filesystem::remove(folder / name, ec)) removed = true;
  }
  say_error(removed ? "update refused; the earlier manifesto.txt and manifesto.sig were removed from the folder, "
                      "since they would not describe its files"
                    : "update refused; nothing was written");
  return exit_refused;
}

// Gathers the fields, the file list and the removals, collecting as many errors as it can before
// it refuses. Only after every check, the parse of the finished text and the signing does it touch
// the folder's manifest. Each refusal after the required options goes through refuse_publication,
// so no outdated manifest stays behind.
int publish(const std::map<std::string, std::string>& options, const passphrase_source& passphrase) {
  // A missing option is wrong usage and returns before the folder is touched, so a mistyped
  // command does not remove an earlier manifest.
  for (const char* required : {"--folder", "--update-version", "--build-id", "--compatible-bases", "--valid-until", "--key"}) {
    if (!options.count(required)) return usage_error(std::string("missing option ") + required);
  }
  const std::filesystem::path folder(options.at("--folder"));
  std::string error;
  // The key comes first because its identifier is one of the manifest's fields.
  unique_pkey key =
      load_key_to_sign(options.at("--key"), passphrase, options.count("--allow-unprotected-key") != 0, error);
  if (!key) {
    say_error(error);
    return refuse_publication(folder);
  }
  // The values fill the structure by position, so their order must follow its declaration. Version
  // and build id stay text until check_fields has judged them.
  update_fields fields{options.at("--update-version"), options.at("--build-id"), options.at("--compatible-bases"),
                       options.count("--issued-at") ? options.at("--issued-at") : now_utc(),
                       options.at("--valid-until"), key_identifier(key.get())};
  std::vector<std::string> errors = check_fields(fields);
  std::int64_t emitido_em = 0, validade = 0;
  // The window is judged only when every field is well formed; otherwise the zeros above would be
  // taken for real times and add misleading errors.
  if (errors.empty() && updater::parse_utc_timestamp(fields.emitido_em, emitido_em) &&
      updater::parse_utc_timestamp(fields.validade, validade)) {
    for (std::string& e : check_window(emitido_em, validade, static_cast<std::int64_t>(std::time(nullptr)))) {
      errors.push_back("--valid-until / --issued-at: " + e);
    }
  }
  if (options.count("--previous")) {
    std::string previous;
    if (!read_text_file(options.at("--previous"), updater::manifest_max_bytes, previous)) {
      // An unreadable file is reported whatever else is wrong, but the comparison below waits for
      // valid fields.
      errors.push_back("--previous " + options.at("--previous") + ": cannot be read");
    } else if (errors.empty()) {
      for (std::string& e : check_against_previous(fields, previous)) errors.push_back(e);
    }
  }
  std::vector<std::string> removed;
  if (options.count("--remove-list") && !read_removal_list(options.at("--remove-list"), removed, error)) {
    errors.push_back(error);
  }
  std::vector<listed_file> files;
  // Tells the listing that removals were asked for. Whether they name anything is known only
  // later, so an update with nothing in it is caught separately below.
  const bool removals = options.count("--remove-list") || options.count("--remove-absent");
  if (errors.empty()) list_update_files(options.at("--folder"), fields, files, errors, removals);
  // Runs after the listing, since what is gone can only be told by comparing the earlier manifest
  // with the files now in the folder. The paths found join those from --remove-list in `removed`.
  if (errors.empty() && options.count("--remove-absent")) {
    std::string earlier;
    if (!read_text_file(options.at("--remove-absent"), updater::manifest_max_bytes, earlier) ||
        !paths_gone_since(earlier, files, removed, error)) {
      // A failed read leaves `error` empty, while a failed comparison may explain itself there. No
      // older message can be left in it, because an earlier failure would have filled `errors` and
      // skipped this block.
      errors.push_back("--remove-absent " + options.at("--remove-absent") + ": " +
                       (error.empty() ? "cannot be read" : error));
    }
  }
  // Assigning loses nothing, as the list is empty when this runs. Both sources of removals are
  // checked together against the files being installed.
  if (errors.empty()) errors = check_removals(removed, files);
  // A removal option alone is not enough: an empty list, or an earlier manifest from which nothing
  // is gone, still ends here when the folder has no files.
  if (errors.empty() && files.empty() && removed.empty()) {
    errors.push_back("the update neither installs nor removes any file");
  }
  // A key that is not the installed programs' built-in one is trusted only through the statements
  // that lead to it; they go into the folder as chaves.txt.
  std::string statements;
  // Checked even after other errors, so that one run reports a bad chain together with the rest.
  if (options.count("--key-statements")) {
    std::vector<updater::key_link> links;
    if (!read_text_file(options.at("--key-statements"), updater::key_statements_max_bytes, statements) ||
        updater::parse_key_statements(statements, links) != updater::key_statements_result::ok) {
      errors.push_back("--key-statements " + options.at("--key-statements") + ": " +
                       key_chain_problem(updater::key_chain_result::malformed));
    } else if (links.back().next_id != fields.key_id) {
      errors.push_back("--key-statements: the chain ends at " + std::string(links.back().next_id) +
                       ", not at the signing key " + fields.key_id);
    }
  }
  // The last exit for collected errors; below this line the fields, files, removals and statements
  // are all known to be good.
  if (!errors.empty()) {
    for (const auto& e : errors) say_error(e);
    return refuse_publication(folder);
  }

  const std::string text = manifest_text(fields, files, removed);
  // The applier's own parser has the last word on the text.
  updater::manifest_header header;
  // The parser fills room supplied by the caller, so the vector is given its full size beforehand
  // and not just a reserved capacity.
  std::vector<updater::manifest_entry> entries(updater::manifest_entry_room);
  updater::manifest_result parsed = updater::parse_manifest(text, header, entries);
  if (parsed != updater::manifest_result::ok) {
    say_error(std::string("the applier would refuse the manifest made (") + updater::manifest_error_name(parsed) + ")");
    return refuse_publication(folder);
  }
  // The digest covers exactly the bytes of `text` that are written below. Any change to the text
  // after this line, even a line ending, would make the signature fail.
  std::vector<std::uint8_t> signature = sign_digest(key.get(), sha256(text), error);
  if (signature.empty()) {
    say_error(error);
    return refuse_publication(folder);
  }
  std::error_code ec;
  // The old signature goes first, so a run cut short from here on leaves a folder without a
  // signature and not a new manifest beside an old one.
  std::filesystem::remove(folder / "manifesto.sig", ec);
  // Removed even when this update brings no statements, or an earlier chain leading to another key
  // would stay beside the new manifest.
  std::filesystem::remove(folder / "chaves.txt", ec);
  // The signature is written last, so its presence means that the statements and the manifest were
  // written before it. The `||` chain stops at the first failure.
  if ((!statements.empty() && !write_file(folder / "chaves.txt", statements.data(), statements.size())) ||
      !write_file(folder / "manifesto.txt", text.data(), text.size()) ||
      !write_file(folder / "manifesto.sig", signature.data(), signature.size())) {
    say_error("cannot write manifesto.txt and manifesto.sig in " + folder.string());
    return refuse_publication(folder);
  }
  // Printed only after all writes succeeded, so standard output never announces a file that was
  // not written.
  if (!statements.empty()) std::printf("chaves.txt: the key statements that lead to %s\n", fields.key_id.c_str());
  std::printf("manifesto.txt: %zu files, version %s, build %s, key %s\n", files.size(), fields.versao.c_str(),
              fields.buildid.c_str(), fields.key_id.c_str());
  if (!removed.empty()) std::printf("manifesto.txt: %zu files removed\n", removed.size());
  std::printf("manifesto.sig: %zu bytes\n", signature.size());
  return exit_ok;
}

// A new key pair: the encrypted private key and, beside it, the public key block's file.
int generate(const std::string& path, const passphrase_source& passphrase) {
  const std::string public_path = public_key_file_name(path);
  std::error_code ec;
  // Tested before the private key is made, so a taken name costs nothing and leaves no key to
  // clean up. A dangling symbolic link counts as taken too.
  if (std::filesystem::exists(std::filesystem::symlink_status(public_path, ec))) {
    say_error(public_path + " exists already; nothing was written");
    return exit_refused;
  }
  std::string error;
  unique_pkey key = generate_key_file(path, passphrase, error);
  if (!key) {
    say_error(error);
    return exit_refused;
  }
  const std::string text = public_key_file_text(key.get());
  // The name may have been taken since the test above; the exclusive creation then fails here
  // instead of overwriting.
  if (!write_new_file(public_path, text)) {
    // Without its public file the pair is incomplete, so the private key just written is removed
    // and the same command can be run again.
    std::filesystem::remove(path, ec);
    say_error("cannot write " + public_path + "; no key was kept");
    return exit_refused;
  }
  print_key_settings(key.get());
  // Goes to standard error, so standard output holds just the two settings.
  std::fprintf(stderr, "public key block written to %s\n", public_path.c_str());
  return exit_ok;
}

// A link that names the next key, signed by the current one, added to the statements file.
int sign_next_key(const std::string& next_public, const std::string& current_key, const std::string& statements,
                  const passphrase_source& passphrase, bool risk_accepted) {
  std::string error;
  // The public key is read first: if that fails, the private key is not loaded and no passphrase
  // is asked for in vain. `error` then holds the reason for whichever step failed.
  unique_pkey next = read_public_key_file(next_public, error);
  unique_pkey current = next ? load_key_to_sign(current_key, passphrase, risk_accepted, error) : nullptr;
  // The order matters: both keys are known to be present before `get()` hands them to
  // add_key_link, which changes the file only when it succeeds.
  if (!next || !current || !add_key_link(statements, current.get(), next.get(), error)) {
    say_error(error);
    return exit_refused;
  }
  std::printf("%s: %s now names %s; sign updates with the new key and --key-statements %s\n", statements.c_str(),
              key_identifier(current.get()).c_str(), key_identifier(next.get()).c_str(), statements.c_str());
  return exit_ok;
}

// Needs only the public key, so a folder can be checked on a machine that has no access to the
// signing key.
int verify(const std::string& folder, const std::string& public_key) {
  std::string error;
  unique_pkey key = read_public_key_file(public_key, error);
  if (!key) {
    say_error(error);
    return exit_refused;
  }
  std::string summary;
  const std::vector<std::string> errors = verify_update_folder(folder, key.get(), summary);
  if (!errors.empty()) {
    // Lists every problem before the verdict, so one run shows all that has to be put right.
    for (const auto& e : errors) say_error(e);
    say_error(folder + ": would be refused; do not upload it");
    return exit_refused;
  }
  std::printf("%s: the applier accepts it (%s)\n", folder.c_str(), summary.c_str());
  return exit_ok;
}

}  // namespace

// Reads all the words into a map, settles where the passphrase comes from, then picks one mode.
// The modes are tried in a fixed order and publishing is what remains when no other was named.
int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    // Acts as soon as it is reached, so it works whatever follows it, while a mistake in an
    // earlier word is still reported first.
    if (word == "--help" || word == "--ajuda" || word == "-h") {
      std::fputs(usage_text, stdout);
      return exit_ok;
    }
    if (word == "--version") {
      std::printf("vortaline-publicar %s\n", VORTALINE_VERSION_TEXT);
      return exit_ok;
    }
    const option_spec* spec = nullptr;
    for (const option_spec& o : option_table) {
      // Either spelling selects the same entry. There is no early exit, which is harmless as long
      // as no spelling appears twice in the table.
      if (word == o.name || (o.alias && word == o.alias)) spec = &o;
    }
    if (!spec) return usage_error("unknown option: " + word);
    // Counted under the main name, so "--key a.pem --chave b.pem" is refused as a repetition
    // instead of one value silently replacing the other.
    if (options.count(spec->name)) return usage_error("option given twice: " + word);
    if (!spec->takes_value) {
      // The empty value only marks presence; options without a value are asked about with `count`.
      options[spec->name] = "";
      continue;
    }
    if (k + 1 >= argc) return usage_error("no value after " + word);
    // Takes the next word as it is, even one that begins with dashes: in "--key --verify" the
    // key's path is "--verify". The increment keeps the loop from reading it again as an option.
    options[spec->name] = argv[++k];
  }
  // An empty command line is wrong usage, so the text goes to standard error with exit code 2,
  // whereas --help prints it to standard output with 0.
  if (options.empty()) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  passphrase_source passphrase;
  int passphrase_options = 0;
  // Each count is 0 or 1, since repetitions were refused above. The sum also serves the modes
  // below that count their options exactly.
  for (const char* name : {"--pass-file", "--pass-stdin", "--pass-env"}) passphrase_options += options.count(name);
  if (passphrase_options > 1) return usage_error("give the passphrase one way: --pass-file, --pass-stdin or --pass-env");
  if (options.count("--pass-file")) passphrase = {passphrase_kind::file, options.at("--pass-file")};
  if (options.count("--pass-stdin")) passphrase = {passphrase_kind::standard_input, ""};
  if (options.count("--pass-env")) passphrase = {passphrase_kind::environment, options.at("--pass-env")};

  std::string error;
  if (options.count("--generate-key") || options.count("--show-key")) {
    // Exactly one mode plus at most one passphrase option: "--show-key K --pass-stdin" makes 2 and
    // passes, while --generate-key together with --show-key makes 2 where 1 is expected and is
    // refused.
    if (options.size() != 1u + static_cast<unsigned>(passphrase_options)) {
      return usage_error("--generate-key and --show-key take only a passphrase option");
    }
    if (options.count("--generate-key")) return generate(options.at("--generate-key"), passphrase);
    // Loads the key without the protection check that signing applies, since this mode only prints
    // public values.
    unique_pkey key = load_signing_key(options.at("--show-key"), passphrase, error);
    if (!key) {
      say_error(error);
      return exit_refused;
    }
    print_key_settings(key.get());
    return exit_ok;
  }
  if (options.count("--sign-file")) {
    // Signs one file detached (FILE.sig) with --key: the delivery's channel documents.
    if (!options.count("--key")) return usage_error("--sign-file FILE takes --key KEY.pem");
    unique_pkey key =
        load_key_to_sign(options.at("--key"), passphrase, options.count("--allow-unprotected-key") != 0, error);
    // Without a key the signing is skipped, and either failure leaves its reason in `error`.
    if (!key || !write_detached_signature(key.get(), options.at("--sign-file"), error)) {
      say_error(error);
      return exit_refused;
    }
    return exit_ok;
  }
  if (options.count("--sign-next-key")) {
    const bool risk_accepted = options.count("--allow-unprotected-key") != 0;
    // Three options are required, and the passphrase option and the accepted risk add one each.
    // With both present the map must hold 5; anything beyond that is an option this mode would
    // ignore, so it is refused.
    if (!options.count("--key") || !options.count("--key-statements") ||
        options.size() != 3u + static_cast<unsigned>(passphrase_options) + (risk_accepted ? 1u : 0u)) {
      return usage_error("--sign-next-key NEXT.pub takes --key CURRENT.pem and --key-statements FILE, and a "
                         "passphrase option");
    }
    return sign_next_key(options.at("--sign-next-key"), options.at("--key"), options.at("--key-statements"),
                         passphrase, risk_accepted);
  }
  if (options.count("--verify")) {
    // Exactly two options: even a passphrase option is refused, as no private key is involved.
    if (!options.count("--public-key") || options.size() != 2) {
      return usage_error("--verify FOLDER takes --public-key KEY.pub, and nothing else");
    }
    return verify(options.at("--verify"), options.at("--public-key"));
  }
  // No mode was named, so this is a signing. Its required options are checked there, which also
  // covers a command line that holds only stray options.
  return publish(options, passphrase);
}
