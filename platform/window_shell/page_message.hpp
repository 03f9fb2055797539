#pragma once
// A message a page sends over its connection to the loopback shell, read from its text.
// A text that is not a JSON object with a string "type", or an invoke without a string
// "cmd" and an unsigned "id", is a protocol error (the shell disconnects the page); a type
// the shell does not know, or a drag it cannot use, is ignored. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/window_shell/shell_types.hpp"
#include "support/json.hpp"

namespace tarnwick::platform::window_shell {

struct PageMessage {
  struct Invoke {
    std::uint64_t id = 0;
    std::string command;
    support::Json args;  // as sent (an empty object when absent): the shell checks its type
  };
  struct Loaded {};
  struct Drag {
    DragDropEvent event;
  };
  struct Ignored {};
  struct ProtocolError {};

  std::variant<Invoke, Loaded, Drag, Ignored, ProtocolError> value;
};

PageMessage read_page_message(std::string_view text);

}  // namespace tarnwick::platform::window_shell
