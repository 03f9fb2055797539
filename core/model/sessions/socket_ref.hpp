#pragma once
// A socket a scan looked at (or, for transports without sockets, a placeholder address
// the adapter chose). Its label is shown for the socket and is the container label of
// the sessions found under it.

#include <string>
#include <string_view>

namespace tarnwick::core {

struct SocketRef {
  std::string path;
  std::string label;

  bool operator==(const SocketRef&) const = default;

  // The label is the path's file name, or the whole path when it has none ("/",
  // "a/.."), with invalid UTF-8 replaced by U+FFFD.
  static SocketRef from_path(std::string_view path);
  // As from_path, except that a non-empty label replaces the default one.
  static SocketRef with_container_label(std::string_view path, std::string_view label);
};

}  // namespace tarnwick::core
