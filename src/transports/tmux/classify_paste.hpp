#pragma once
// The outcome of a paste from what is known at its end: whether the read-back confirmed
// the text, or showed the pane without it, or never answered; how the paste itself went;
// and whether the paste buffer (a copy of the text) was deleted, could not be, or tmux
// did not answer the deletion. A command tmux did not answer in time still runs once its
// server catches up, so an unanswered paste may still put the text in the pane and an
// unanswered deletion may still delete the buffer: the texts say "may", never that
// nothing was sent or that a copy remains.

#include <optional>
#include <string>

#include "core/model/acts_and_probes/held_back.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"

namespace tarnwick::transports::tmux {

enum class BufferDeletion {
  Deleted,     // deleted, or already gone
  Failed,      // tmux answered that it could not delete it
  Unanswered,  // tmux did not answer in time
};

struct PasteEnd {
  // A read-back showed the text: the paste counts as done whatever else went wrong.
  bool confirmed = false;
  // A read-back answered and did not show the text (otherwise none answered).
  bool seen_without_text = false;
  // Why the paste failed, when it did; with `paste_unanswered`, the paste command was
  // sent and tmux did not answer it in time.
  std::optional<std::string> paste_failure;
  bool paste_unanswered = false;
  BufferDeletion deletion = BufferDeletion::Deleted;
  std::string deletion_reason;
  // Whether a buffer that was not deleted can still hold the copy (not once its server
  // has exited).
  bool copy_may_remain = true;
  // Set when the paste's guard held it back, with what the guard saw (`paste_failure`
  // then says it in words).
  std::optional<core::HeldBack> paste_held_back = std::nullopt;
};

core::InjectionOutcome classify_paste(const PasteEnd& end);

}  // namespace tarnwick::transports::tmux
