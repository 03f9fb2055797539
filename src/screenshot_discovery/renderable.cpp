/*
 * Judges a path by its name alone: the text after the last dot is lowercased and compared with a
 * fixed list.
 */
#include "src/screenshot_discovery/renderable.hpp"

#include <array>
#include <string_view>

#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::screenshot_discovery {

bool is_renderable(const std::filesystem::path& path) {
  // Entries must be lower case, or the lowercased extension could never match them.
  static constexpr std::array<std::string_view, 5> kRenderable = {"png", "jpg", "jpeg", "tiff",
                                                                  "pdf"};
  const std::optional<std::string_view> name = support::path_file_name(path.native());
  if (!name) return false;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // "a.b.PNG" gives "PNG", while "shot." gives an empty extension, which matches nothing.
  const std::string_view extension = name->substr(dot + 1);
  if (!support::is_valid_utf8(extension)) return false;
  const std::string lower = support::ascii_lowercase(extension);
  for (std::string_view kind : kRenderable) {
    if (lower == kind) return true;
  }
  return false;
}

}  // namespace tarnwick::screenshot_discovery
