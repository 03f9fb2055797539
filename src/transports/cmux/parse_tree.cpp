/*
 * Turns a tree reply into a flat list of terminal surfaces, each carrying the ids of the pane,
 * workspace and window around it. parse_tree checks the envelope, then descends through four
 * nested loops; at each level it validates the id before it opens the array below. The helpers
 * split members into two classes: ids and arrays, whose faults end the parse, and titles, which
 * fall back to empty text. The list is returned only after the last loop, so a fault found late
 * discards the surfaces already collected.
 */
#include "src/transports/cmux/parse_tree.hpp"

#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::cmux {
namespace {

using TreeRefusal = support::Unexpected<EndpointRefusal>;

// Returns the bare error wrapper rather than a Result, so the same call serves functions with
// different success types.
TreeRefusal tree_refusal(const char* why) {
  return support::unexpected(EndpointRefusal::transport(why));
}

// The member's text when it is a UUID.
std::optional<std::string> uuid_member(const support::Json& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (!is_uuid_text(text)) return std::nullopt;
  // The text is kept as sent, with its case: an id in upper case stays in upper case, and
  // comparing it with a lower-case spelling gives unequal.
  return text;
}

std::string text_member_or_empty(const support::Json& object, const char* key) {
  auto member = object.find(key);
  // A title is optional, so a wrong kind is no fault: "title":7 gives the empty string.
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The array under `key`: `missing` when there is none, `not_array` when it is another
// kind of value.
support::Result<const support::Json*, EndpointRefusal> array_member(const support::Json& object,
                                                                    const char* key,
                                                                    const char* missing,
                                                                    const char* not_array) {
  auto member = object.find(key);
  if (member == object.end()) return tree_refusal(missing);
  if (!member->is_array()) return tree_refusal(not_array);
  // Points into the caller's parsed document instead of copying the array, so it is valid only
  // while that document lives; parse_tree keeps it in `parsed` to the end.
  return &*member;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  // The length is 32 digits and 4 hyphens. Only the shape is checked; the version and variant
  // digits may be anything hexadecimal.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

support::Result<std::vector<TreeSurface>, EndpointRefusal> parse_tree(std::string_view reply) {
  auto parsed = support::parse_json(reply);
  if (!parsed) {
    return support::unexpected(
        EndpointRefusal::transport("malformed tree: " + parsed.error().describe()));
  }
  const support::Json& tree = *parsed;
  auto ok = tree.is_object() ? tree.find("ok") : tree.end();
  if (!tree.is_object() || ok == tree.end() || !ok->is_boolean() || !ok->get<bool>()) {
    return tree_refusal("tree reported not ok");
  }
  auto result = tree.find("result");
  // A missing result, one that is not an object and one without windows share this text. After it,
  // at("windows") cannot fail.
  if (result == tree.end() || !result->is_object() || !result->contains("windows")) {
    return tree_refusal("tree has no windows");
  }
  const support::Json& windows = result->at("windows");
  if (!windows.is_array()) return tree_refusal("tree windows is not an array");

  std::vector<TreeSurface> surfaces;
  for (const auto& window : windows) {
    // An entry that is not an object can have no id, so it gets the same text as a bad id.
    // Workspaces and panes follow the same rule; surfaces have a text of their own.
    if (!window.is_object()) return tree_refusal("tree window id is not a UUID");
    auto window_id = uuid_member(window, "id");
    if (!window_id) return tree_refusal("tree window id is not a UUID");
    auto workspaces = array_member(window, "workspaces", "tree window is missing workspaces",
                                   "tree workspaces is not an array");
    // The refusal is wrapped again because array_member's Result has another success type than
    // this function's.
    if (!workspaces) return support::unexpected(workspaces.error());
    for (const auto& workspace : **workspaces) {
      if (!workspace.is_object()) return tree_refusal("tree workspace id is not a UUID");
      auto workspace_id = uuid_member(workspace, "id");
      if (!workspace_id) return tree_refusal("tree workspace id is not a UUID");
      const std::string workspace_title = text_member_or_empty(workspace, "title");
      auto panes = array_member(workspace, "panes", "tree workspace is missing panes",
                                "tree panes is not an array");
      if (!panes) return support::unexpected(panes.error());
      for (const auto& pane : **panes) {
        if (!pane.is_object()) return tree_refusal("tree pane id is not a UUID");
        auto pane_id = uuid_member(pane, "id");
        if (!pane_id) return tree_refusal("tree pane id is not a UUID");
        auto members = array_member(pane, "surfaces", "tree pane is missing surfaces",
                                    "tree surfaces is not an array");
        if (!members) return support::unexpected(members.error());
        for (const auto& surface : **members) {
          if (!surface.is_object()) return tree_refusal("tree surface is not an object");
          auto type = surface.find("type");
          if (type == surface.end()) return tree_refusal("tree surface is missing type");
          if (!type->is_string()) return tree_refusal("tree surface type is not a string");
          // The type is judged before the id, so a browser surface with a malformed id is skipped
          // and does not refuse the tree. A surface with no type at all does refuse it, as nobody
          // can tell whether it is a terminal.
          if (type->get_ref<const std::string&>() != "terminal") continue;
          auto surface_id = uuid_member(surface, "id");
          if (!surface_id) return tree_refusal("tree id is not a UUID");
          // The order follows the fields of TreeSurface. Six of them are strings, so a swap would
          // compile and mix up the ids.
          TreeSurface found{*surface_id,     *pane_id,   *workspace_id,
                            workspace_title, *window_id, text_member_or_empty(surface, "title"),
                            std::nullopt};
          auto tty = surface.find("tty");
          if (tty != surface.end() && tty->is_string()) {
            const std::string_view trimmed =
                support::trim_white_space(tty->get_ref<const std::string&>());
            // " /dev/ttys004 " becomes "/dev/ttys004", and blanks alone leave none. `trimmed` is a
            // view, so the text is copied to outlive the document.
            if (!trimmed.empty()) found.tty = std::string(trimmed);
          }
          surfaces.push_back(std::move(found));
        }
      }
    }
  }
  // An empty windows array ends here with an empty list, which is a success and not a refusal.
  return surfaces;
}

}  // namespace tarnwick::transports::cmux
