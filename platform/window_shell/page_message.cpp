/*
 * Turns the text of a page's message into one of the PageMessage alternatives. read_page_message()
 * checks the outer shape and chooses by "type"; read_invoke() and read_drag() check the rest. They
 * differ in strictness: a malformed invoke is a protocol error, while an unusable drag is merely
 * ignored.
 */
#include "platform/window_shell/page_message.hpp"

#include <optional>

#include "support/json_parse.hpp"
#include "support/json_read.hpp"

namespace tarnwick::platform::window_shell {
namespace {

std::optional<DragDropEvent::Kind> drag_kind(std::string_view name) {
  if (name == "enter") return DragDropEvent::Kind::Enter;
  if (name == "over") return DragDropEvent::Kind::Over;
  if (name == "leave") return DragDropEvent::Kind::Leave;
  if (name == "drop") return DragDropEvent::Kind::Drop;
  return std::nullopt;
}

// A missing or non-numeric coordinate counts as zero, so "x":"12" reads as 0.0.
double number_or_zero(const support::Json& message, const char* key) {
  auto found = message.find(key);
  return found != message.end() && found->is_number() ? found->get<double>() : 0.0;
}

PageMessage read_invoke(const support::Json& message) {
  auto id_member = message.find("id");
  auto command_member = message.find("cmd");
  if (id_member == message.end() || command_member == message.end() ||
      !command_member->is_string()) {
    return {PageMessage::ProtocolError{}};
  }
  // An id that cannot be read as unsigned is treated like a missing one: without it a reply could
  // not name its call.
  auto id = support::read_u64(*id_member, "$.id");
  if (!id) return {PageMessage::ProtocolError{}};
  auto args_member = message.find("args");
  return {
      PageMessage::Invoke{*id, command_member->get<std::string>(),
                          args_member == message.end() ? support::Json::object() : *args_member}};
}

PageMessage read_drag(const support::Json& message) {
  auto kind_member = message.find("kind");
  if (kind_member == message.end() || !kind_member->is_string()) return {PageMessage::Ignored{}};
  auto kind = drag_kind(kind_member->get_ref<const std::string&>());
  if (!kind) return {PageMessage::Ignored{}};
  DragDropEvent event;
  event.kind = *kind;
  event.x = number_or_zero(message, "x");
  event.y = number_or_zero(message, "y");
  // Paths count only for a drop; sent with "enter" they are passed over. A list that cannot be
  // read becomes empty, and the drop is still reported.
  if (auto paths = message.find("paths");
      paths != message.end() && *kind == DragDropEvent::Kind::Drop) {
    event.paths = support::read_string_list(*paths, "$.paths").value_or(std::vector<std::string>());
  }
  return {PageMessage::Drag{std::move(event)}};
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
  auto parsed = support::parse_json(text);
  if (!parsed || !parsed->is_object()) return {PageMessage::ProtocolError{}};
  const support::Json& message = *parsed;
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return {PageMessage::ProtocolError{}};
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "invoke") return read_invoke(message);
  if (kind == "loaded") return {PageMessage::Loaded{}};
  if (kind == "drag") return read_drag(message);
  // An unknown type such as "resize" ends here and does not cost the page its connection, unlike a
  // missing type.
  return {PageMessage::Ignored{}};
}

}  // namespace tarnwick::platform::window_shell
