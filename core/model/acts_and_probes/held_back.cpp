/*
 * Chooses fixed wording for what a tmux act's guard saw: a clause, a remedy after a held-back
 * paste, and words for the diagnostic line. In each switch Unjudged breaks out to the last return,
 * so a value outside the enumeration gets the Unjudged wording too. The returned views point at
 * string literals and stay valid for the whole run.
 */
#include "core/model/acts_and_probes/held_back.hpp"

namespace tarnwick::core {

std::string_view held_back_clause(HeldBack held) {
  switch (held) {
    case HeldBack::AnotherServer:
      return "a tmux server other than the one Tarnwick looked at now answers there";
    case HeldBack::PaneDead:
      return "the program in that pane has exited";
    case HeldBack::Unjudged:
      break;
  }
  return "its tmux could not evaluate the check that keeps Tarnwick's text out of a session "
         "you did not pick";
}

// Only AnotherServer mentions the refreshed list, since the old target belongs to a server that no
// longer answers there.
std::string_view held_back_paste_remedy(HeldBack held) {
  switch (held) {
    case HeldBack::AnotherServer:
      return "Use Retarget to pick the target again from the refreshed list, or Copy path or "
             "Reveal in Finder to access the capture.";
    case HeldBack::PaneDead:
      return "Use Retarget to pick another target, or Copy path or Reveal in Finder to access "
             "the capture.";
    case HeldBack::Unjudged:
      break;
  }
  return "Copy the path and paste it yourself, or use Retarget to pick a target on another "
         "host.";
}

std::string_view held_back_log_words(HeldBack held) {
  switch (held) {
    case HeldBack::AnotherServer:
      return "another tmux server answered";
    case HeldBack::PaneDead:
      return "the pane's program had exited";
    case HeldBack::Unjudged:
      break;
  }
  return "its tmux did not evaluate the guard";
}

}  // namespace tarnwick::core
