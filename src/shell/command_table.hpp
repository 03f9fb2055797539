#pragma once
// The named commands through which pages reach the back end: the index of the command
// layer. Each name is bound to one body, registered by the command's own file; the kind
// says whether the call is answered when its task finishes (asynchronous, run on a
// command thread) or within the dispatch (immediate). A few commands reject with plain
// text instead of an AppError.

#include <span>
#include <string_view>

namespace tarnwick::shell {

enum class CommandKind { Asynchronous, Immediate };

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  // Whether the command may reject with a bare string rather than an AppError.
  bool rejects_with_text = false;
};

// All 63 commands, grouped by what they serve.
std::span<const CommandEntry> command_table();

// The entry whose name equals `name` byte for byte; null for any other text.
const CommandEntry* find_command(std::string_view name);

}  // namespace tarnwick::shell
