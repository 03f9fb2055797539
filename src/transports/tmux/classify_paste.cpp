/*
 * Maps the end of a paste to one outcome, looking first at the read-back, then at the buffer's
 * deletion, then at the paste itself. Only a paste whose buffer is gone can end as failed or
 * unconfirmed. If the buffer was not deleted, or the paste went unanswered, the act counts as
 * partly performed, with the set buffer as the part that was done.
 */
#include "src/transports/tmux/classify_paste.hpp"

#include <fmt/format.h>

namespace tarnwick::transports::tmux {
namespace {

// What became of the text, as the first clause of a failure text.
std::string text_clause(const PasteEnd& end) {
  // Tested before `paste_failure`, because an unanswered paste carries a failure text too and
  // would otherwise be reported as refused.
  if (end.paste_unanswered) {
    return fmt::format(
        "tmux did not answer when asked to paste, so the text may still arrive in that pane ({})",
        end.paste_failure.value_or(""));
  }
  if (end.paste_failure)
    return fmt::format("tmux could not paste the buffer ({})", *end.paste_failure);
  if (end.seen_without_text) return "the text was not on the pane when Tarnwick read it back";
  return "Tarnwick could not read the pane back, so the text may be in the pane";
}

}  // namespace

core::InjectionOutcome classify_paste(const PasteEnd& end) {
  using Outcome = core::InjectionOutcome;
  // Returns before the deletion is looked at, so a buffer left behind does not show in the outcome
  // of a confirmed paste.
  if (end.confirmed) return Outcome{Outcome::Performed{}};
  const bool pasted_in_doubt = end.paste_unanswered;
  // True only when the paste failed and tmux was not merely silent; the text then did not go in.
  const bool refused = end.paste_failure && !pasted_in_doubt;

  switch (end.deletion) {
    case BufferDeletion::Deleted:
      // `paste_failure` is read here without a check, so whoever sets `paste_unanswered` must set
      // it as well. The closing false says that no copy remains, as the buffer is deleted.
      if (pasted_in_doubt) {
        return Outcome{Outcome::PartiallyPerformed{
            "set the paste buffer",
            fmt::format("tmux did not answer when asked to paste, so the text may still arrive "
                        "in that pane: {}",
                        *end.paste_failure),
            false}};
      }
      if (refused) {
        // `paste_held_back` is passed on as it is, and is empty when no guard stopped the paste.
        return Outcome{
            Outcome::Failed{fmt::format("tmux could not paste the buffer: {}", *end.paste_failure),
                            end.paste_held_back}};
      }
      if (end.seen_without_text) {
        return Outcome{
            Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared on "
                                 "the pane by the time Tarnwick had to answer"}};
      }
      return Outcome{Outcome::Unconfirmed{
          "tmux accepted the paste, and Tarnwick could not read the pane back in time, so the "
          "text may be in the pane"}};
    case BufferDeletion::Failed:
      if (refused) {
        return Outcome{Outcome::PartiallyPerformed{
            "set the paste buffer",
            fmt::format("tmux could not paste the buffer ({}), and could not delete it either: {}",
                        *end.paste_failure, end.deletion_reason),
            end.copy_may_remain}};
      }
      // A refused paste has returned above, so the clause here speaks of an unanswered paste, a
      // pane seen without the text, or a pane that could not be read.
      return Outcome{Outcome::PartiallyPerformed{
          "set the paste buffer",
          fmt::format("{}, and tmux could not delete the buffer holding a copy of it: {}",
                      text_clause(end), end.deletion_reason),
          end.copy_may_remain}};
    case BufferDeletion::Unanswered:
      // Leaves the switch for the shared return below; the other two cases return on their own.
      break;
  }
  // The deletion may still run once tmux catches up, so no copy is said to remain.
  return Outcome{Outcome::PartiallyPerformed{
      "set the paste buffer",
      fmt::format("{}, and tmux did not answer when Tarnwick deleted the buffer, which may still "
                  "hold a copy of it: {}",
                  text_clause(end), end.deletion_reason),
      false}};
}

}  // namespace tarnwick::transports::tmux
