/*
 * Builds and recognises an installation's paths as text alone, without touching the disk. The
 * install folder is expected without a final backslash, since the constants joined to it start
 * with one.
 */
#include "installation/install_layout.h"

#include "common/text.h"

namespace vortaline::installation {
namespace {

bool ends_with_ignoring_case(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && same_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::u16string javaw_path(std::u16string_view install_folder) {
  return std::u16string(install_folder) + std::u16string(runtime_javaw);
}

std::array<std::u16string, 2> runtime_paths(std::u16string_view install_folder) {
  const std::u16string base(install_folder);
  return {base + std::u16string(runtime_javaw), base + std::u16string(runtime_x86_javaw)};
}

bool is_product_runtime_path(std::u16string_view image_path) {
  // The backslash that starts each suffix makes the folder name match whole:
  // D:\myruntime\bin\javaw.exe is not accepted.
  return ends_with_ignoring_case(image_path, runtime_javaw) || ends_with_ignoring_case(image_path, runtime_x86_javaw);
}

std::u16string instances_folder_for(std::u16string_view outcome_path) {
  const std::size_t file_slash = outcome_path.rfind(u'\\');
  if (file_slash == std::u16string_view::npos) return {};
  const std::u16string_view folder = outcome_path.substr(0, file_slash);
  const std::size_t folder_slash = folder.rfind(u'\\');
  // A path with a single backslash has no parent above the file's folder to build on.
  if (folder_slash == std::u16string_view::npos) return {};
  if (!same_ignoring_ascii_case(folder.substr(folder_slash + 1), u"atualizacao")) return {};
  // C:\V\atualizacao\r.txt gives C:\V\instancias.
  std::u16string out(folder.substr(0, folder_slash));
  out += u"\\instancias";
  return out;
}

}  // namespace vortaline::installation
