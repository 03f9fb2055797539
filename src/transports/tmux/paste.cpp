// Paste and Enter: the two acts that deliver a Drop's payload into a local tmux pane.
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "src/transports/tmux/classify_paste.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/readback.hpp"
#include "src/transports/tmux/tmux_call.hpp"
#include "src/transports/tmux/without_paths.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Outcome = core::InjectionOutcome;

constexpr nanoseconds kReadbackPause = 5ms;

// The first line of standard error (up to the first line feed, a carriage return
// before it removed), trimmed.
std::string first_error_line(std::string_view error) {
  std::string_view line = error.substr(0, error.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(support::trim_white_space(line));
}

// The call's result, with a call the guard held back counted as failed outright.
CallResult classify_guarded(const exec::Bounded& run) {
  return held_back_by_guard(run) ? CallResult::FailedOutright : classify_call(run);
}
std::string describe_guarded(const exec::Bounded& run) {
  if (auto held = held_back_by_guard(run)) return std::string(held_back_evidence(*held));
  return describe_failure(run);
}

}  // namespace

Outcome PaneInjector::paste(const TmuxTarget& target, std::string_view buffer_name,
                            const std::string& text) const {
  if (!is_generated_buffer_name(buffer_name)) {
    return Outcome{Outcome::Failed{
        "the injection was not attempted: the buffer name was not one Tarnwick generates"}};
  }
  const InjectionBudget budget = act_budget();
  const auto start = clock_->monotonic_now();
  auto step = [&] { return budget.step_deadline(clock_->monotonic_now() - start); };
  const std::string name(buffer_name);
  // The payload goes only to the server the probe saw, and only into a living pane.
  const std::optional<std::uint32_t> server = probed_->server_of(target);

  // The before-text and every read-back look at the same window, which reaches far
  // enough into the history that the paste cannot scroll an earlier copy out of it.
  const std::vector<std::string> capture = {
      "capture-pane", "-p", "-J", "-S", readback_window_start(text), "-t", target.pane_id};
  std::optional<std::string> before;
  exec::Bounded before_run = tmux(target, capture, step());
  if (before_run.succeeded()) before = support::to_valid_utf8(before_run.stdout);

  PasteEnd end;
  // The payload goes through standard input: tmux refuses a command line of more than
  // about 16 KiB, and a text starting with "-" is never read as an option.
  exec::Bounded load_run =
      tmux(target, guarded_command({"load-buffer", "-b", name, "-"}, {server, ""}), step(), text);
  switch (classify_guarded(load_run)) {
    case CallResult::FailedOutright:
      return Outcome{Outcome::Failed{
          fmt::format("tmux could not set the paste buffer: {}", describe_guarded(load_run)),
          held_back_by_guard(load_run)}};
    case CallResult::InDoubt:
      end.paste_failure =
          fmt::format("the paste was not attempted: {}", describe_failure(load_run));
      break;
    case CallResult::Succeeded: {
      exec::Bounded paste_run =
          tmux(target,
               guarded_command({"paste-buffer", "-p", "-b", name, "-t", target.pane_id},
                               {server, target.pane_id}),
               step());
      CallResult pasted = classify_guarded(paste_run);
      if (pasted != CallResult::Succeeded) end.paste_failure = describe_guarded(paste_run);
      end.paste_held_back = held_back_by_guard(paste_run);
      if (pasted == CallResult::FailedOutright) break;
      end.paste_unanswered = pasted == CallResult::InDoubt;

      const auto deadline = clock_->monotonic_now() + step();
      while (true) {
        nanoseconds left = std::max<nanoseconds>(deadline - clock_->monotonic_now(), kStepFloor);
        exec::Bounded readback = tmux(target, capture, left);
        CallResult captured = classify_call(readback);
        if (captured == CallResult::FailedOutright) break;
        if (captured == CallResult::Succeeded) {
          if (readback_shows(support::to_valid_utf8(readback.stdout), text, before)) {
            end.confirmed = true;
            break;
          }
          end.seen_without_text = true;
        }
        if (clock_->monotonic_now() + kReadbackPause >= deadline) break;
        std::this_thread::sleep_for(kReadbackPause);
      }
      break;
    }
  }

  nanoseconds deletion_timeout =
      std::max(saturating_sub(budget.total, clock_->monotonic_now() - start), budget.reserve);
  exec::Bounded delete_run = tmux(target, {"delete-buffer", "-b", name}, deletion_timeout);
  if (!delete_run.succeeded() && !said_buffer_gone(delete_run)) {
    end.deletion = classify_call(delete_run) == CallResult::InDoubt ? BufferDeletion::Unanswered
                                                                    : BufferDeletion::Failed;
    end.deletion_reason = describe_failure(delete_run);
    end.copy_may_remain = !said_server_gone(delete_run);
    // On the user's buffer stack the prompt would be pasted by the next `prefix ]`: the
    // scan lane deletes it again once the server answers.
    if (end.copy_may_remain) own_buffers_->remember_undeleted(target.socket_path, name);
    // The text is in the pane, so the paste is done; the buffer left behind is said here.
    if (end.confirmed && end.copy_may_remain) {
      support::diag(
          fmt::format("the paste buffer {} may still hold a copy of a text that was "
                      "pasted and read back: {}",
                      name, without_paths(end.deletion_reason)));
    }
  }
  return classify_paste(end);
}

Outcome PaneInjector::send_enter(const TmuxTarget& target) const {
  const auto start = clock_->monotonic_now();
  exec::Bounded run = tmux(target,
                           guarded_command({"send-keys", "-t", target.pane_id, "Enter"},
                                           {probed_->server_of(target), ""}),
                           act_budget().step_deadline(clock_->monotonic_now() - start));
  constexpr std::string_view kDone = "asked tmux to press Enter in the pane";
  switch (classify_guarded(run)) {
    case CallResult::Succeeded: {
      std::string line = first_error_line(run.stderr);
      if (line.empty()) return Outcome{Outcome::Performed{}};
      return Outcome{Outcome::PartiallyPerformed{
          std::string(kDone),
          fmt::format("tmux exited cleanly and reported a problem anyway, so whether the prompt "
                      "was submitted is unknown: {}",
                      line),
          false}};
    }
    case CallResult::InDoubt:
      // tmux runs the command once its server catches up, however late.
      return Outcome{Outcome::PartiallyPerformed{
          std::string(kDone),
          fmt::format("tmux did not answer in time, so the Enter may still arrive in that pane: {}",
                      describe_failure(run)),
          false}};
    case CallResult::FailedOutright:
      break;
  }
  return Outcome{Outcome::Failed{
      fmt::format("tmux could not press Enter in the pane: {}", describe_guarded(run)),
      held_back_by_guard(run)}};
}

}  // namespace tarnwick::transports::tmux
