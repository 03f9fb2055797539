#pragma once
// What the guard of a tmux act saw when it held the act back inside the server's own
// call: nothing of the act reached the pane. The value, and the words a Drop's toast,
// record and diagnostic line give for it. Plain values; any thread.

#include <cstdint>
#include <string_view>

namespace tarnwick::core {

enum class HeldBack : std::uint8_t {
  AnotherServer,  // a tmux server other than the probed one answers on that socket
  PaneDead,       // the pane's program has exited
  Unjudged,       // that tmux could not evaluate the guard, so it holds every act back
};

// What the guard saw, as a clause of a sentence ("…: {clause}.").
std::string_view held_back_clause(HeldBack held);

// What the user can do after a paste the guard held back: nothing was sent, so a target
// that can take it may be picked again, except on a tmux that holds every act back.
std::string_view held_back_paste_remedy(HeldBack held);

// What the user can do after an Enter the guard held back: the paste before it was sent.
inline constexpr std::string_view kHeldBackEnterRemedy =
    "Check that pane and press Enter yourself if your text is waiting there — using Retarget "
    "would deliver the text a second time.";

// Fixed words for the diagnostic line.
std::string_view held_back_log_words(HeldBack held);

}  // namespace tarnwick::core
