#pragma once
// The converter's version: the line of "--versao" and the "versao" of "--sondar".
namespace vortaline::media {

inline constexpr char version_text[] = VORTALINE_VERSION_TEXT;

}  // namespace vortaline::media
