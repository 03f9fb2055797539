/*
 * Builds socket references, keeping the path's bytes as given and repairing the encoding of the
 * default label alone.
 */
#include "core/model/sessions/socket_ref.hpp"

#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::core {

SocketRef SocketRef::from_path(std::string_view path) {
  std::string_view name = support::path_file_name(path).value_or(path);
  return SocketRef{std::string(path), support::to_valid_utf8(name)};
}

SocketRef SocketRef::with_container_label(std::string_view path, std::string_view label) {
  SocketRef socket = from_path(path);
  // An empty label counts as not given, so the one from_path chose stays.
  if (!label.empty()) socket.label = std::string(label);
  return socket;
}

}  // namespace tarnwick::core
