/*
 * Carries a secret from standard input through the platform's vault service to one protocol line.
 * The input is read whole, and for opening it is first decoded from Base64 into a second buffer;
 * the service then works on a view of whichever buffer applies. Both buffers are cleared as soon
 * as the service returns, and the result is released before the line is printed. Failures are
 * recorded as errors and print no answer line.
 */
#include "media/vault.h"

#include <cstring>
#include <memory>

#include "common/base64.h"
#include "common/secure_zero.h"
#include "media/errors.h"
#include "media/platform/vault.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

constexpr char entropy_text[] = VORTALINE_VAULT_ENTROPY;
static_assert(sizeof entropy_text - 1 == 17, "the vault's entropy is 17 bytes");

constexpr char line_head[] = "cofre ";
constexpr std::size_t line_head_length = sizeof line_head - 1;
// Room for "cofre ", the Base64 of the longest result, "\n" and a terminating zero.
constexpr std::size_t line_capacity = 23228;
// The longest case needs 6 + 23216 + 2 = 23224 bytes, so it fits.
static_assert(line_capacity >= line_head_length + base64_encoded_length(vault_result_capacity) + 2);

// Reads standard input into `input` until its end; 16384 bytes and not one more.
int read_vault_input(secret_array<vault_input_capacity>& input, std::size_t* length) {
  *length = 0;
  if (!standard_input_present()) return record_error(err_uso, 0, "cofre: sem entrada padrão");
  std::size_t used = 0;
  while (used < vault_input_capacity) {
    long n = read_standard_input(input.data() + used, vault_input_capacity - used);
    // A failed read ends the input just as its end does, since a closed pipe reports a failure;
    // the bytes already read are kept.
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used == vault_input_capacity) {
    // A full buffer does not tell whether the input ended there. Asking for one more byte does:
    // 16384 bytes pass, 16385 are refused.
    unsigned char one_more = 0;
    if (read_standard_input(&one_more, 1) > 0)
      return record_error(err_uso, 0, "cofre: entrada maior que %d bytes", static_cast<int>(vault_input_capacity));
  }
  *length = used;
  return 0;
}

}  // namespace

std::span<const std::uint8_t> vault_entropy() {
  return {reinterpret_cast<const std::uint8_t*>(entropy_text), sizeof entropy_text - 1};
}

int run_vault(vault_direction direction, std::span<const std::uint8_t> entropy) {
  const bool protect = direction == vault_direction::protect;
  secret_array<vault_input_capacity> input;
  secret_array<vault_input_capacity> decoded;
  std::size_t length = 0;
  if (int code = read_vault_input(input, &length)) return code;
  // Empty input for the other direction is caught below, by the check on the decoded length.
  if (protect && length == 0) return record_error(err_uso, 0, "cofre: nada a proteger");

  std::span<const std::uint8_t> data = input.first(length);
  if (!protect) {
    std::size_t decoded_length = 0;
    if (!base64_decode(data, decoded.span(), &decoded_length) || decoded_length == 0)
      return record_error(err_uso, 0, "cofre: o cifrado não é base64 válido");
    data = decoded.first(decoded_length);
  }

  std::unique_ptr<vault_service> service;
  hresult hr = load_vault_service(&service);
  if (failed(hr) || !service) return record_error(err_cofre, hr, "%s", platform_texts().vault_service_not_loaded);
  std::unique_ptr<vault_bytes> result;
  hr = protect ? service->protect(data, entropy, &result) : service->unprotect(data, entropy, &result);
  // `data` points into one of these buffers, so they are cleared after the service call, yet
  // before the checks, so that the failure paths find them cleared too.
  input.clear();
  decoded.clear();
  // Success is judged by a non-empty result; `hr` only goes into the error record.
  if (!result || result->bytes().empty()) {
    return record_error(err_cofre, hr, "%s",
                        protect ? platform_texts().vault_not_protected : platform_texts().vault_not_opened);
  }
  // base64_encode is given no capacity, so this limit is what keeps the encoding inside `line`.
  if (result->bytes().size() > vault_result_capacity)
    return record_error(err_cofre, 0, "cofre: o resultado não cabe na linha");

  secret_array<line_capacity> line;
  char* text = reinterpret_cast<char*>(line.data());
  std::memcpy(text, line_head, line_head_length);
  std::size_t used = line_head_length + base64_encode(result->bytes(), text + line_head_length);
  result.reset();  // clears the result and gives it back
  text[used++] = '\n';
  write_protocol(text, used);
  line.clear();
  return 0;
}

}  // namespace vortaline::media
