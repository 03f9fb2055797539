#pragma once
// What an SSH host's tmux answered, when its panes were scanned, to the check whether it
// evaluates the conditions that tie each of Tarnwick's acts to the server and pane the
// probe saw. Only a wrong answer says the tmux is too old: no answer says nothing about
// it. A plain value; any thread.

#include <cstdint>

namespace tarnwick::core {

enum class GuardCheckAnswer : std::uint8_t {
  Evaluated,   // the answer of a tmux that evaluates the guard: acts there are guarded
  Misread,     // another answer: that tmux cannot evaluate the guard and would hold every
               // act back
  Unanswered,  // no answer: no server answered at that moment, or the check failed
};

}  // namespace tarnwick::core
