// Floods of calls through the loopback shell, from pages that call as fast as they can and
// read every reply as soon as it comes: the command threads stay few and memory stays
// bounded, every call is answered, no such page is cut off, and a page calling the usual
// way meanwhile is answered too. A call for which no thread can be had is told so, never
// that the shell is shutting down. Replies as large as the Recent Drops list at the
// history's bound, several asked for at once, all arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/model/history/history_document.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "src/persistence/recent_drop.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/concurrency/elastic_pool.hpp"
#include "support/concurrency/no_new_threads.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/tarnwick_run/page_client.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;
using support::Json;
using testing::PageClient;

constexpr int kFloodingPages = 4;
constexpr std::size_t kCallsEach = 2000;

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The Recent Drops list of a history at its file's bound: long notes fill it, and each
// row carries its note as the page reads it.
Json recent_drops_at_the_bound() {
  core::HistoryDocument history;
  constexpr std::size_t kNoteBytes = 1024 * 1024;
  for (int drop = 0; history.stored_bytes() + kNoteBytes < core::kHistoryMaxFileBytes; ++drop) {
    core::HistoryRecord record;
    record.at = "2026-12-13T19:20:56.123+00:00";
    record.drop_id = "drop-" + std::to_string(drop);
    record.capture_ids = {"cap-" + std::to_string(drop)};
    record.result = core::HistoryResult::Known::Done;
    record.prompt = std::string(kNoteBytes, 'n');
    history.push(std::move(record));
  }
  EXPECT_GT(history.stored_bytes(), core::kHistoryMaxFileBytes - kNoteBytes);
  Json list = Json::array();
  for (const auto& record : history.records) {
    list.push_back(persistence::RecentDrop::project(record, {}).to_json());
  }
  return list;
}

// The loopback shell on a loop thread of its own, with the windows "flood-0" to "flood-3"
// and "calm". Its get_snapshot answers after 10 ms, as a body that waits on the core; its
// get_recent_drops answers the list of a history at its bound.
class FloodShell {
 public:
  FloodShell() {
    shell::CommandBodies bodies;
    bodies.add(
        "get_recent_drops", shell::CommandKind::Asynchronous,
        [](const shell::CommandInput&) -> support::Result<shell::CommandAction, std::string> {
          return [] { return shell::CommandReply::value(recent_drops_at_the_bound()); };
        });
    bodies.add(
        "get_snapshot", shell::CommandKind::Asynchronous,
        [](const shell::CommandInput&) -> support::Result<shell::CommandAction, std::string> {
          return [] {
            std::this_thread::sleep_for(10ms);
            return shell::CommandReply::value(true);
          };
        });
    bodies.add(
        "dismiss_toast", shell::CommandKind::Asynchronous,
        [](const shell::CommandInput&) -> support::Result<shell::CommandAction, std::string> {
          return [] { return shell::CommandReply::value(true); };
        });
    ws::ShellHooks hooks;
    hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    ws::ShellContext context;
    context.package = {"Tarnwick", "test"};
    context.assets = std::make_shared<ws::FolderAssets>(root_.path());
    for (int i = 0; i <= kFloodingPages; ++i) {
      ws::WindowConfig window;
      window.label = i < kFloodingPages ? "flood-" + std::to_string(i) : "calm";
      window.page = "index.html";
      context.windows.push_back(window);
    }
    ws::LoopbackOptions options;
    options.folders =
        ws::FolderEnvironment{(root_.path() / "data").string(), (root_.path() / "cache").string(),
                              (root_.path() / "run").string(), root_.path().string()};
    options.single_instance = false;
    options.window_lines = std::tmpfile();
    auto built = ws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
    if (!built) {
      ADD_FAILURE() << built.error();
      return;
    }
    shell_ = std::move(std::get<std::unique_ptr<ws::LoopbackShell>>(*built));
    loop_ = std::thread([this] { shell_->run(nullptr); });
  }
  ~FloodShell() {
    if (!shell_) return;
    shell_->request_exit(0);
    loop_.join();
  }

  std::string url(const std::string& label) const { return shell_->window_url(label).value(); }

 private:
  support::TestFolder root_;
  std::unique_ptr<ws::LoopbackShell> shell_;
  std::thread loop_;
};

TEST(CommandFloodTest, PagesCallingAsFastAsTheyCanAreAllAnsweredWithBoundedThreadsAndMemory) {
  FloodShell shell;
  const std::size_t threads_before = thread_count();
  const std::size_t resident_before = resident_bytes();
  std::atomic<bool> flooding{true};
  std::size_t most_threads = 0;
  std::size_t most_resident = 0;
  std::thread sampler([&] {
    while (flooding) {
      most_threads = std::max(most_threads, thread_count());
      most_resident = std::max(most_resident, resident_bytes());
      std::this_thread::sleep_for(5ms);
    }
  });

  std::vector<PageClient::FloodOutcome> outcomes(kFloodingPages);
  std::vector<std::thread> pages;
  for (int i = 0; i < kFloodingPages; ++i) {
    pages.emplace_back([&, i] {
      PageClient page(shell.url("flood-" + std::to_string(i)));
      outcomes[i] = page.flood("get_snapshot", Json::object(), kCallsEach, 120s);
    });
  }
  std::optional<Json> calm_reply;
  {
    PageClient calm(shell.url("calm"));
    calm_reply = calm.invoke("get_snapshot", Json::object(), 60s);
  }
  for (auto& page : pages) page.join();
  flooding = false;
  sampler.join();

  ASSERT_TRUE(calm_reply) << "a page calling the usual way got no answer";
  EXPECT_EQ((*calm_reply)["ok"], true) << calm_reply->dump();
  for (int i = 0; i < kFloodingPages; ++i) {
    SCOPED_TRACE("flood-" + std::to_string(i));
    EXPECT_EQ(outcomes[i].closing, std::nullopt);
    EXPECT_EQ(outcomes[i].replies, kCallsEach);
    EXPECT_EQ(outcomes[i].failed, 0u)
        << (outcomes[i].first_failure ? outcomes[i].first_failure->dump() : "");
  }
  // The pages' threads and the sampler, and at most a full pool of command threads.
  const std::size_t bound =
      threads_before + kFloodingPages + 1 + support::ElasticPoolLimits{}.max_workers;
  EXPECT_LE(most_threads, bound);
  EXPECT_LE(most_resident, resident_before + 200 * 1024 * 1024);
}

// Quick calls come back faster than one connection carries them out: the page reading
// them as fast as it can is still never cut off.
TEST(CommandFloodTest, APageReadingQuickRepliesAsFastAsItCanIsNeverCutOff) {
  FloodShell shell;
  PageClient page(shell.url("flood-0"));
  const auto outcome = page.flood("dismiss_toast", Json::object(), 10000, 120s);
  EXPECT_EQ(outcome.closing, std::nullopt);
  EXPECT_EQ(outcome.replies, 10000u);
  EXPECT_EQ(outcome.failed, 0u) << (outcome.first_failure ? outcome.first_failure->dump() : "");
}

// A page asks for Recent Drops at start, at each change of the active Drop and at each
// focus, and may have several such requests in flight: each is answered, however large
// the list, and the page is not cut off for answers it asked for.
TEST(CommandFloodTest, SeveralRecentDropsRequestsAtTheHistorysBoundAreAllAnswered) {
  FloodShell shell;
  PageClient page(shell.url("calm"));
  constexpr std::size_t kInFlight = 4;
  const auto outcome = page.flood("get_recent_drops", Json::object(), kInFlight, 120s);
  EXPECT_EQ(outcome.closing, std::nullopt);
  EXPECT_EQ(outcome.replies, kInFlight);
  EXPECT_EQ(outcome.failed, 0u) << (outcome.first_failure ? outcome.first_failure->dump() : "");
}

TEST(CommandFloodTest, WithoutAThreadACallIsToldSoAndTheNextOneIsAnswered) {
  FloodShell shell;  // no command thread has been started yet
  PageClient page(shell.url("calm"));
  std::optional<Json> refused;
  {
    support::testing::NoNewThreads none;
    refused = page.invoke("get_snapshot", Json::object(), 30s);
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ((*refused)["error"], ws::no_thread_error("get_snapshot"));
  auto answered = page.invoke("get_snapshot", Json::object(), 30s);
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["ok"], true) << answered->dump();
}

}  // namespace
}  // namespace tarnwick
