#pragma once
// The program speaks to the user only through message boxes: no owner window, title
// "Vortaline", brought to the foreground, one icon; questions have Yes and No.
#include <string_view>

namespace vortaline {

enum class box_icon { error, warning, information };

// Shows a box with an OK button.
void show_message(std::u16string_view text, box_icon icon = box_icon::error);

// Shows a Yes/No question; true when the user answered Yes.
bool ask_question(std::u16string_view text, box_icon icon = box_icon::error);

}  // namespace vortaline
