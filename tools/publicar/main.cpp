// vortaline-publicar: makes the signed description of an update (manifesto.txt and
// manifesto.sig) that Vortaline's applier accepts, and makes signing key pairs.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"
#include "publicar/signing_key.h"
#include "publicar/update_folder.h"
#include "updater/manifest.h"

namespace {

using namespace vortaline;
using namespace vortaline::publicar;

constexpr int exit_ok = 0;
constexpr int exit_refused = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_text = R"(vortaline-publicar: prepara uma atualização assinada do Vortaline para Windows.

Assinar uma atualização:
  vortaline-publicar --pasta PASTA --versao VERSAO --buildid N --base-compat BASES
                     --validade DATA [--emitido-em DATA] --chave CHAVE.pem [--senha-arquivo ARQ]

  PASTA           pasta de preparo com os arquivos novos em app/ e drivers/; recebe
                  manifesto.txt e manifesto.sig
  VERSAO          versão nova, de 1 a 4 números separados por pontos (ex.: 10.2.0)
  N               número de build, maior que o instalado
  BASES           bases instaladas compatíveis, separadas por vírgulas (ex.: base-a,base-b)
  DATA            AAAA-MM-DDTHH:MM:SSZ em UTC; --emitido-em vale agora quando omitido
  CHAVE.pem       chave privada RSA de 3072 bits (cifrada ou não)
  ARQ             arquivo cuja primeira linha é a senha da chave; sem ele, a senha é pedida
                  no terminal quando a chave é cifrada

  --remove-list FILE       files of the installation the update removes, one path a line
  --remove-absent MANIFEST remove what this earlier manifest lists and the folder no longer holds

Gerar um par de chaves:
  vortaline-publicar --gerar-chave NOVA.pem [--senha-arquivo ARQ]
Mostrar os valores de uma chave existente:
  vortaline-publicar --mostrar-chave CHAVE.pem [--senha-arquivo ARQ]

  Ambos imprimem as configurações de compilação do Vortaline que confiam na chave:
    VORTALINE_SIGNING_PUBLIC_KEY=<bloco da chave pública, 822 dígitos hexadecimais>
    VORTALINE_SIGNING_KEY_ID=vortaline-<16 dígitos hexadecimais>
  A chave nova é gravada cifrada (AES-256) com a senha e legível só pelo dono.

Recusa, com uma mensagem e código de saída 1, tudo o que o aplicador recusaria: nomes de
arquivo inválidos ou reservados (con, nul, com1, lpt1...), nomes que diferem só em
maiúsculas e minúsculas, arquivos acima de 300 MiB, mais de 4096 arquivos, validade que
termina antes de começar, versão, build ou bases mal formados, chave que não é RSA de 3072
bits. Só o aplicador confere a versão instalada (a nova deve ser mais recente, a base
instalada deve estar na lista) e o relógio (emitido_em até 24 h no futuro, validade ainda
não vencida).

Códigos de saída: 0 feito; 1 recusado; 2 uso incorreto.
)";

void say_error(const std::string& message) { std::fprintf(stderr, "vortaline-publicar: %s\n", message.c_str()); }

int usage_error(const std::string& message) {
  say_error(message);
  std::fprintf(stderr, "Use --help para ver as opções.\n");
  return exit_usage;
}

std::string now_utc() {
  std::time_t t = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Writes under a temporary name and renames, so a failed run leaves no half-written file.
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::filesystem::path temporary = path;
  temporary += ".parcial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temporary);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

// A whole file of at most `limit` bytes.
bool read_text_file(const std::string& path, std::size_t limit, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && text.size() <= limit;
}

void print_key_settings(EVP_PKEY* key) {
  std::printf("VORTALINE_SIGNING_PUBLIC_KEY=%s\n", hex_lower(public_key_blob(key)).c_str());
  std::printf("VORTALINE_SIGNING_KEY_ID=%s\n", key_identifier(key).c_str());
}

int publish(const std::map<std::string, std::string>& options) {
  for (const char* required : {"--pasta", "--versao", "--buildid", "--base-compat", "--validade", "--chave"}) {
    if (!options.count(required)) return usage_error(std::string("falta a opção ") + required);
  }
  std::string error;
  passphrase_source passphrase{options.count("--senha-arquivo") ? options.at("--senha-arquivo") : ""};
  unique_pkey key = load_signing_key(options.at("--chave"), passphrase, error);
  if (!key) {
    say_error(error);
    return exit_refused;
  }
  update_fields fields{options.at("--versao"), options.at("--buildid"), options.at("--base-compat"),
                       options.count("--emitido-em") ? options.at("--emitido-em") : now_utc(),
                       options.at("--validade"), key_identifier(key.get())};
  std::vector<std::string> errors = check_fields(fields);
  std::vector<std::string> removed;
  if (options.count("--remove-list") && !read_removal_list(options.at("--remove-list"), removed, error)) {
    errors.push_back(error);
  }
  std::vector<listed_file> files;
  const bool removals = options.count("--remove-list") || options.count("--remove-absent");
  if (errors.empty()) list_update_files(options.at("--pasta"), fields, files, errors, removals);
  if (errors.empty() && options.count("--remove-absent")) {
    std::string earlier;
    if (!read_text_file(options.at("--remove-absent"), updater::manifest_max_bytes, earlier) ||
        !paths_gone_since(earlier, files, removed, error)) {
      errors.push_back("--remove-absent " + options.at("--remove-absent") + ": " +
                       (error.empty() ? "cannot be read" : error));
    }
  }
  if (errors.empty()) errors = check_removals(removed, files);
  if (errors.empty() && files.empty() && removed.empty()) {
    errors.push_back("the update neither installs nor removes any file");
  }
  if (!errors.empty()) {
    for (const auto& e : errors) say_error(e);
    say_error("atualização recusada; nada foi escrito");
    return exit_refused;
  }

  const std::string text = manifest_text(fields, files, removed);
  // The applier's own parser has the last word on the text.
  updater::manifest_header header;
  std::vector<updater::manifest_entry> entries(updater::manifest_entry_room);
  updater::manifest_result parsed = updater::parse_manifest(text, header, entries);
  if (parsed != updater::manifest_result::ok) {
    say_error(std::string("o manifesto gerado seria recusado pelo aplicador (") +
              updater::manifest_error_name(parsed) + "); nada foi escrito");
    return exit_refused;
  }
  std::vector<std::uint8_t> signature = sign_digest(key.get(), sha256(text), error);
  if (signature.empty()) {
    say_error(error);
    return exit_refused;
  }
  const std::filesystem::path folder(options.at("--pasta"));
  std::error_code ec;
  std::filesystem::remove(folder / "manifesto.sig", ec);
  if (!write_file(folder / "manifesto.txt", text.data(), text.size()) ||
      !write_file(folder / "manifesto.sig", signature.data(), signature.size())) {
    say_error("não foi possível escrever manifesto.txt e manifesto.sig em " + folder.string());
    return exit_refused;
  }
  std::printf("manifesto.txt: %zu arquivos, versão %s, build %s, chave %s\n", files.size(), fields.versao.c_str(),
              fields.buildid.c_str(), fields.key_id.c_str());
  if (!removed.empty()) std::printf("manifesto.txt: %zu files removed\n", removed.size());
  std::printf("manifesto.sig: %zu bytes\n", signature.size());
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  const std::vector<std::string> known = {"--pasta",  "--versao",        "--buildid",       "--base-compat",
                                          "--validade", "--emitido-em",  "--chave",         "--senha-arquivo",
                                          "--gerar-chave", "--mostrar-chave", "--remove-list", "--remove-absent"};
  for (int k = 1; k < argc; ++k) {
    std::string word = argv[k];
    if (word == "--help" || word == "--ajuda" || word == "-h") {
      std::fputs(usage_text, stdout);
      return exit_ok;
    }
    if (std::find(known.begin(), known.end(), word) == known.end()) return usage_error("opção desconhecida: " + word);
    if (k + 1 >= argc) return usage_error("falta o valor de " + word);
    if (options.count(word)) return usage_error("opção repetida: " + word);
    options[word] = argv[++k];
  }
  if (options.empty()) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  passphrase_source passphrase{options.count("--senha-arquivo") ? options.at("--senha-arquivo") : ""};
  std::string error;
  if (options.count("--gerar-chave") || options.count("--mostrar-chave")) {
    if (options.size() != (passphrase.file.empty() ? 1u : 2u)) {
      return usage_error("--gerar-chave e --mostrar-chave aceitam só --senha-arquivo");
    }
    unique_pkey key = options.count("--gerar-chave")
                          ? generate_key_file(options.at("--gerar-chave"), passphrase, error)
                          : load_signing_key(options.at("--mostrar-chave"), passphrase, error);
    if (!key) {
      say_error(error);
      return exit_refused;
    }
    print_key_settings(key.get());
    return exit_ok;
  }
  return publish(options);
}
