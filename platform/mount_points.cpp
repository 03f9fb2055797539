/*
 * Turns mountinfo text into a list of mount points, longest first, and finds the one that holds a
 * path. Building the list cuts out one field per line, undoes its escapes and drops repeats. A
 * lookup compares text only and stops at the first match, which the order makes the innermost
 * mount.
 */
#include "platform/mount_points.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarnwick::platform {
namespace {

// The kernel writes a space, tab, newline and backslash of a mount point as three octal
// digits after a backslash.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The fifth field of a mountinfo line, or nothing.
std::string_view mount_point_field(std::string_view line) {
  std::size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    const std::size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) return {};
    start = blank + 1;
  }
  const std::size_t end = line.find(' ', start);
  return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

// Whether the mount point `point` holds `path`: equal to it, or a folder above it.
bool holds(std::string_view point, std::string_view path) {
  // The root needs its own case: in "/tmp" the character after "/" is "t", which the last test
  // below would refuse.
  if (point == "/") return path.starts_with('/');
  if (!path.starts_with(point)) return false;
  return path.size() == point.size() || path[point.size()] == '/';
}

}  // namespace

MountPoints MountPoints::of_this_process() {
  std::ifstream file("/proc/self/mountinfo");
  std::stringstream text;
  if (file) text << file.rdbuf();
  return from_mountinfo(text.str());
}

MountPoints MountPoints::from_mountinfo(std::string_view text) {
  MountPoints table;
  table.points_.push_back("/");
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline takes all that is left; npos + 1 would wrap to 0 and the loop
    // would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Unescaped only after the field is cut out, since a decoded blank would end the field early.
    std::string point = unescaped(mount_point_field(line));
    if (!point.starts_with('/')) continue;
    while (point.size() > 1 && point.ends_with('/')) point.pop_back();
    if (std::find(table.points_.begin(), table.points_.end(), point) == table.points_.end()) {
      table.points_.push_back(std::move(point));
    }
  }
  std::stable_sort(table.points_.begin(), table.points_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return table;
}

std::string MountPoints::holding(std::string_view path) const {
  for (const std::string& point : points_) {
    if (holds(point, path)) return point;
  }
  // With "/" in the table, only a path that does not start with "/" gets here, an empty one
  // included.
  return "/";
}

}  // namespace tarnwick::platform
