/*
 * Fills the message templates with numbers and text and returns them as strings. Each formatted
 * text passes through one helper, which writes into a temporary buffer whose size is chosen beside
 * the template. Arguments must follow the template's placeholders in order and type, so a change
 * to one side needs the same change to the other.
 */
#include "launcher/launch_texts.h"

#include <vector>

#include "common/fixed_text.h"
#include "launcher/file_batch.h"
#include "launcher/messages.h"

namespace vortaline::launcher {
namespace {

template <typename... Args>
std::u16string formatted(std::size_t capacity, std::u16string_view format, const Args&... args) {
  // The buffer lasts only for this call; the result is a copy of the `n` units reported as
  // written.
  std::vector<char16_t> buffer(capacity);
  std::size_t n = format_u16(buffer.data(), capacity, format, args...);
  return std::u16string(buffer.data(), n);
}

std::u16string with_count(int named, std::u16string_view without, std::u16string_view with) {
  // With no file named the plain text is returned without formatting, so the message never speaks
  // of 0 files.
  if (named == 0) return std::u16string(without);
  return formatted(messages::warning_buffer, with, named);
}

}  // namespace

std::u16string coordination_failed_text(std::uint32_t error) {
  // The cast matches %lu, which expects an unsigned long; on Windows std::uint32_t is a different
  // type of the same size.
  return formatted(messages::error_text_buffer, messages::coordination_failed, static_cast<unsigned long>(error));
}

std::u16string wait_failed_text(std::uint32_t error) {
  return formatted(messages::error_text_buffer, messages::wait_failed, static_cast<unsigned long>(error));
}

std::u16string files_left_out_text(int left_out, bool some_opened) {
  return formatted(messages::warning_buffer, messages::files_left_out, left_out, files_per_call,
                   some_opened ? messages::some_opened : u"");
}

std::u16string not_answering_text(int named) {
  return with_count(named, messages::open_not_answering, messages::open_not_answering_files);
}

std::u16string closing_text(int named) { return with_count(named, messages::open_closing, messages::open_closing_files); }

std::u16string java_not_started_text(std::uint32_t error, std::u16string_view system_text) {
  return formatted(messages::java_not_started_buffer, messages::java_not_started, static_cast<unsigned long>(error),
                   system_text);
}

std::u16string slow_start_text(int accepted) { return formatted(messages::warning_buffer, messages::slow_start, accepted); }

std::u16string exit_code_text(std::uint32_t code) {
  // 0xC0000005 gives "0xC0000005", while 1 gives "1". The highest code written in decimal is
  // 3221225471, one below the limit.
  if (code >= 0xC0000000u) return formatted(messages::crash_code_buffer, u"0x%08lX", static_cast<unsigned long>(code));
  return formatted(messages::crash_code_buffer, u"%lu", static_cast<unsigned long>(code));
}

std::u16string crash_text(std::uint32_t code, std::u16string_view tail) {
  std::u16string code_text = exit_code_text(code);
  // The capacity grows with the tail, so a long log does not push out the closing question: a tail
  // of 1000 units gets 1512, leaving 512 for the fixed text and the code.
  return formatted(tail.size() + messages::crash_text_extra, messages::crashed, code_text, tail);
}

}  // namespace vortaline::launcher
