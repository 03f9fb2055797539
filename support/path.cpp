/*
 * Splits paths into components and builds equality, order, file name and parent on that split, so
 * the rules for slashes and dots live in path_components alone. It works on the text without
 * asking the file system, so ".." is not resolved. The components are views into the caller's text
 * and must not outlive it.
 */
#include "support/path.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace tarnwick::support {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.push_back("/");
  std::size_t pos = 0;
  // Leading, doubled and final slashes give empty parts, which are dropped: "/a//b" becomes "/",
  // "a" and "b".
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    // "." counts only as the very first component of a relative path.
    if (!part.empty() && (part != "." || parts.empty())) parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

bool paths_equal(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  auto a_parts = path_components(a);
  auto b_parts = path_components(b);
  return std::lexicographical_compare_three_way(a_parts.begin(), a_parts.end(), b_parts.begin(),
                                                b_parts.end(), compare_bytes);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string> path_parent(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  parts.pop_back();
  std::string parent;
  for (std::string_view part : parts) {
    // The root component already ends in a slash: "/a/b" has the parent "/a", not "//a".
    if (!parent.empty() && parent != "/") parent += '/';
    parent += part;
  }
  return parent;
}

std::string path_join(std::string_view base, std::string_view name) {
  // With an empty base the name stands alone; adding a slash would turn it into an absolute path.
  if (name.starts_with('/') || base.empty()) return std::string(name);
  std::string joined(base);
  if (!joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

}  // namespace tarnwick::support
