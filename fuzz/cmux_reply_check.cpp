/*
 * Uses one input both as a cmux reply and, up to its first NUL, as the surface asked about. The
 * results read for that surface are held against the separate predicates for an ok reply, a
 * matching method and another surface, so the two ways of reading must agree. The tree reader then
 * gets the same reply, and each surface it lists is checked by itself.
 */
#include <string>
#include <string_view>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/cmux/parse_tree.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::fuzz {

int check_cmux_reply(const std::uint8_t* data, std::size_t size) {
  namespace cmux = tarnwick::transports::cmux;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  // The surface asked about is the part before the first NUL; the reply is all of it, so
  // the readers also meet a reply that is not JSON.
  const std::string_view surface = input.substr(0, input.find('\0'));
  // Without a NUL the surface is the whole input too.
  const std::string_view reply = input;

  if (cmux::ok_result(reply) && !cmux::reply_reports_ok(reply)) {
    broken_promise("a result is read only from a reply that says ok", input);
  }
  for (const std::string_view method : {"surface.read_text", "surface.focus"}) {
    const bool for_surface = cmux::ok_result_for(reply, surface, method).has_value();
    // This holds in one direction only: a reply may pass both predicates and still give no result.
    if (for_surface && (!cmux::reply_id_matches(reply, method) || !cmux::reply_reports_ok(reply))) {
      broken_promise("a surface's result comes from an ok reply to the method asked", input);
    }
    if (for_surface && cmux::reply_reported_another_surface(reply, surface, method)) {
      broken_promise("a reply names the surface asked and another one at once", input);
    }
  }

  auto tree = cmux::parse_tree(reply);
  if (tree) {
    for (const cmux::TreeSurface& found : *tree) {
      if (!cmux::is_uuid_text(found.surface_id) || !cmux::is_uuid_text(found.pane_id) ||
          !cmux::is_uuid_text(found.workspace_id) || !cmux::is_uuid_text(found.window_id)) {
        broken_promise("every id of a listed surface is a UUID", input);
      }
      // A surface without a tty passes; a tty of "ttys001 " would differ from its trimmed form and
      // abort.
      if (found.tty && (found.tty->empty() || support::trim_white_space(*found.tty) != *found.tty)) {
        broken_promise("a surface's tty is trimmed and never blank", input);
      }
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
