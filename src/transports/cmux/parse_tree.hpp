#pragma once
// The terminal surfaces of a "system.tree" reply, in window, workspace, pane and
// surface order. The reply is outside input: every id must be a UUID, and the first
// member that is missing or of the wrong kind refuses the whole tree (a partial list
// would mark the missing surfaces' sessions as gone).
//
// Threading: pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/transports/cmux/endpoint_refusal.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::cmux {

struct TreeSurface {
  std::string surface_id;
  std::string pane_id;
  std::string workspace_id;
  std::string workspace_title;
  std::string window_id;
  std::string title;               // the surface's own
  std::optional<std::string> tty;  // trimmed; none when blank

  bool operator==(const TreeSurface&) const = default;
};

// 36 characters: hexadecimal digits of either case, with "-" at 8, 13, 18 and 23.
bool is_uuid_text(std::string_view text);

support::Result<std::vector<TreeSurface>, EndpointRefusal> parse_tree(std::string_view reply);

}  // namespace tarnwick::transports::cmux
