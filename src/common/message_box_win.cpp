/*
 * Both public calls combine a button style with an icon style and go through show_box, which
 * blocks until the user closes the box.
 */
#include <windows.h>

#include <string>

#include "common/handle_win.h"
#include "common/message_box.h"

namespace vortaline {
namespace {

UINT icon_style(box_icon icon) {
  switch (icon) {
    case box_icon::warning: return MB_ICONWARNING;
    case box_icon::information: return MB_ICONINFORMATION;
    case box_icon::error: break;
  }
  // Also the result for a value outside the enum.
  return MB_ICONERROR;
}

int show_box(std::u16string_view text, UINT style) {
  std::u16string copy(text);  // MessageBoxW needs a terminated string
  return MessageBoxW(nullptr, as_wide(copy.c_str()), L"Vortaline", MB_SETFOREGROUND | style);
}

}  // namespace

void show_message(std::u16string_view text, box_icon icon) { show_box(text, MB_OK | icon_style(icon)); }

bool ask_question(std::u16string_view text, box_icon icon) {
  // MessageBoxW returns 0 when it fails, so a box that could not be shown counts as No.
  return show_box(text, MB_YESNO | icon_style(icon)) == IDYES;
}

}  // namespace vortaline
