#include "src/transports/tmux/classify_paste.hpp"

#include <fmt/format.h>

namespace tarnwick::transports::tmux {

core::InjectionOutcome classify_paste(bool confirmed, bool deletion_failed,
                                      const std::optional<std::string>& paste_failure,
                                      const std::string& deletion_reason, bool copy_may_remain) {
  using Outcome = core::InjectionOutcome;
  if (confirmed && !deletion_failed) return Outcome{Outcome::Performed{}};
  if (confirmed) {
    return Outcome{Outcome::PartiallyPerformed{
        "pasted the text into the pane and read it back",
        fmt::format(
            "the text arrived, but tmux could not delete the buffer holding a copy of it: {}",
            deletion_reason),
        copy_may_remain}};
  }
  if (deletion_failed && !paste_failure) {
    return Outcome{Outcome::PartiallyPerformed{
        "set the paste buffer",
        fmt::format("the text was not on the pane when Tarnwick read it back, and tmux could not "
                    "delete the buffer holding a copy of it: {}",
                    deletion_reason),
        copy_may_remain}};
  }
  if (deletion_failed) {
    return Outcome{Outcome::PartiallyPerformed{
        "set the paste buffer",
        fmt::format("tmux could not paste the buffer ({}), and could not delete it either: {}",
                    *paste_failure, deletion_reason),
        copy_may_remain}};
  }
  if (!paste_failure) {
    return Outcome{
        Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared on "
                             "the pane by the time Tarnwick had to answer"}};
  }
  return Outcome{
      Outcome::Failed{fmt::format("tmux could not paste the buffer: {}", *paste_failure)}};
}

}  // namespace tarnwick::transports::tmux
