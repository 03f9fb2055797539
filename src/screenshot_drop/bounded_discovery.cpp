#include "src/screenshot_drop/bounded_discovery.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "src/screenshot_discovery/recent_screenshots.hpp"

namespace tarnwick::screenshot_drop {
namespace {

// Whether a walk is out: set by the caller that starts one, cleared by the walk's thread
// when it ends, before it hands over its answer.
std::atomic<bool> walk_out{false};

using Shortfall = DiscoveryShortfall::Kind;

// Where the walk leaves its answer, or why it has none; shared by the walk and the
// caller, who may be gone by then.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<support::Result<DiscoveryAnswer, std::string>> answer;
};

}  // namespace

support::Result<DiscoveryAnswer, DiscoveryShortfall> discover_within(
    std::shared_ptr<const screenshot_discovery::ScreenshotSource> source, support::WallInstant now,
    std::chrono::nanoseconds deadline) {
  if (walk_out.exchange(true)) return support::unexpected(DiscoveryShortfall{Shortfall::StillOut});
  auto mailbox = std::make_shared<Mailbox>();
  try {
    std::thread([source = std::move(source), now, mailbox] {
      support::Result<DiscoveryAnswer, std::string> answer =
          support::unexpected(std::string("unknown failure"));
      try {
        answer = screenshot_discovery::recent_screenshots(*source, now);
      } catch (const std::exception& failure) {
        answer = support::unexpected(std::string(failure.what()));
      } catch (...) {
      }
      // The walk has ended before its answer can be read: a caller that searches again the
      // moment it has the answer starts a walk of its own.
      walk_out = false;
      {
        std::lock_guard lock(mailbox->mutex);
        mailbox->answer.emplace(std::move(answer));
      }
      mailbox->arrived.notify_all();
    }).detach();
  } catch (const std::system_error& failure) {
    walk_out = false;
    return support::unexpected(
        DiscoveryShortfall{Shortfall::Interrupted,
                           std::string("no thread could be started for it: ") + failure.what()});
  }
  std::unique_lock lock(mailbox->mutex);
  if (!mailbox->arrived.wait_for(lock, deadline, [&] { return mailbox->answer.has_value(); })) {
    return support::unexpected(DiscoveryShortfall{Shortfall::Late});
  }
  if (!*mailbox->answer) {
    return support::unexpected(
        DiscoveryShortfall{Shortfall::Interrupted, std::move(mailbox->answer->error())});
  }
  return std::move(**mailbox->answer);
}

}  // namespace tarnwick::screenshot_drop
