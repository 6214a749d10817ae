#pragma once
// The install folder's files as the launch sequence checks them before any start.
#include <string>

namespace vortaline::launcher {

bool is_x64_image(const std::wstring& path);
bool exists_as_file(const std::wstring& path);  // a missing path counts as a folder
bool looks_like_zip(const std::wstring& path);
bool is_plain_text_file(const std::wstring& path);

}  // namespace vortaline::launcher
