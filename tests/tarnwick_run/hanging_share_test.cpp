// The built program with a Drop's screenshot on a share that stopped answering: the
// screenshot's folder is a FUSE mount that never answers (mounting needs root; elsewhere
// the test is skipped). Recent Drops answers within its five seconds, the file marked
// unreachable, with one look left in the share however often it is asked; the capture
// store serves everything else meanwhile; and SIGTERM, or Quit in the menu, still ends
// the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json.hpp"
#include "support/one_pixel_png.hpp"
#include "tests/fuse/unanswered_mount.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;
using testing::PageClient;
using testing::RunningProgram;
using testing::TarnwickRunTest;
using testing::UnansweredMount;
using testing::window_url;

constexpr const char* kStored = "cap-a1";
constexpr const char* kScreenshot = "cap-b2";

Json capture_record(const std::string& id, const std::string& path, const std::string& origin) {
  return Json{{"id", id},
              {"path", path},
              {"createdAt", "2026-12-13T19:20:56.123+01:00"},
              {"byteSize", support::one_pixel_png().size()},
              {"origin", origin},
              {"refs", {{"activeDrop", false}, {"userExported", false}}}};
}

// The threads of `pid` named `name`.
int threads_named(pid_t pid, const std::string& name) {
  int count = 0;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The resident size of `pid` in kibibytes, as its status says.
long resident_kib(pid_t pid) {
  std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Asks until the core answers, as a page that connected during the start does.
bool core_answers(PageClient& page) {
  const auto until = std::chrono::steady_clock::now() + testing::kProgramWait;
  while (std::chrono::steady_clock::now() < until) {
    auto reply = page.invoke("get_snapshot", Json::object());
    if (reply && (*reply)["ok"] == true) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

TEST_F(TarnwickRunTest, RecentDropsAnswersWhileAScreenshotsShareIsSilentAndTheProgramStillEnds) {
  const fs::path share = root_ / "share";
  const fs::path captures = root_ / "cache" / "tarnwick" / "captures";
  fs::create_directories(share);
  fs::create_directories(captures);
  fs::create_directories(data());
  std::ofstream(share / "shot.png", std::ios::binary) << support::one_pixel_png();
  std::ofstream(captures / "stored.png", std::ios::binary) << support::one_pixel_png();
  std::ofstream(data() / "captures.json") << Json{
      {"schemaVersion", 1},
      {"records",
       {capture_record(kStored, "stored.png", "Internal"),
        capture_record(kScreenshot, (share / "shot.png").string(),
                       "External")}}}.dump();
  std::ofstream(data() / "history.json") << Json{
      {"schemaVersion", 1},
      {"records",
       {{{"dropId", "drop-1"},
         {"captureIds", {kStored, kScreenshot}},
         {"at", "2026-12-13T19:20:56.123+01:00"},
         {"result", "delivered"}}}}}.dump();
  UnansweredMount mount(share);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount can be made here: " << mount.refusal();

  struct Ending {
    const char* how;
    // Ends the program started with these window lines; its wait status.
    std::function<int(RunningProgram&, const std::vector<std::string>&)> end;
  };
  const Ending endings[] = {
      // As the desktop ends a session.
      {"SIGTERM", [](RunningProgram& program,
                     const std::vector<std::string>&) { return program.stop_with(SIGTERM); }},
      // As the user chooses Quit in the menu; the program then ends by itself.
      {"Quit",
       [](RunningProgram& program, const std::vector<std::string>& lines) {
         PageClient launcher(window_url(lines, "launcher"));
         launcher.invoke("plugin:launcher|choose", Json{{"item", "tarnwick"}, {"row", "quit"}});
         return program.stop_with(0);
       }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.how);
    RunningProgram program(TARNWICK_BINARY);
    const auto lines = program.lines_until("tarnwick: window launcher ", testing::kProgramWait);
    const std::string url = window_url(lines, "main");
    ASSERT_FALSE(url.empty());
    PageClient page(url);
    ASSERT_TRUE(core_answers(page));

    // Asked on a thread of its own: a reply that never comes would hold the page's read.
    auto listed = std::async(std::launch::async, [&] {
      const auto asked = std::chrono::steady_clock::now();
      auto rows = page.invoke("get_recent_drops", Json::object(), 10s);
      return std::make_pair(std::move(rows), std::chrono::steady_clock::now() - asked);
    });
    if (listed.wait_for(10s) != std::future_status::ready) {
      mount.release();
      listed.wait();
      FAIL() << "Recent Drops gave no answer in 10 s";
    }
    const auto [rows, took] = listed.get();
    ASSERT_TRUE(rows);
    EXPECT_LT(took, 5s);
    ASSERT_EQ((*rows)["ok"], true) << rows->dump();
    EXPECT_EQ((*rows)["value"][0]["items"],
              Json::array({{{"captureId", kStored}, {"availability", "available"}},
                           {{"captureId", kScreenshot}, {"availability", "unreachable"}}}));
    EXPECT_EQ((*rows)["value"][0]["resend"], "imagesUnreachable");

    // Asked again while the look is out: answered, and no other look goes into the share.
    for (int ask = 0; ask < 3; ++ask) {
      const auto again = page.invoke("get_recent_drops", Json::object(), 10s);
      ASSERT_TRUE(again);
      EXPECT_EQ((*again)["value"][0]["items"][1]["availability"], "unreachable");
      const auto preview =
          page.invoke("get_capture_preview", Json{{"captureId", kScreenshot}}, 10s);
      ASSERT_TRUE(preview);
      EXPECT_EQ((*preview)["error"]["message"],
                "Tarnwick could not show a preview because the capture file did not answer in "
                "time. It may be on a disk or network share that stopped answering.");
    }
    EXPECT_EQ(threads_named(program.pid(), "tarnwick-look"), 1);
    // The capture store is not held by the look: its own captures are read as usual.
    const auto stored = page.invoke("get_capture_preview", Json{{"captureId", kStored}}, 10s);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["ok"], true) << stored->dump();

    auto ended = std::async(std::launch::async, [&] { return ending.end(program, lines); });
    if (ended.wait_for(testing::kProgramWait) != std::future_status::ready) {
      mount.release();
      ended.wait();
      FAIL() << "the program did not end while a look was in the share";
    }
    const int status = ended.get();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A thousand Drops of three screenshots each, all on the silent share, the most Recent
// Drops keeps: every reading of the list, every preview and every resend answers, the
// first within the look deadline and the later ones at once, and the share holds no more
// threads than one disk may have, however often it is asked.
TEST_F(TarnwickRunTest, AThousandDropsOnASilentShareHoldAHandfulOfThreads) {
  const fs::path share = root_ / "share";
  fs::create_directories(share);
  fs::create_directories(root_ / "cache" / "tarnwick" / "captures");
  fs::create_directories(data());
  Json records = Json::array();
  Json drops = Json::array();
  for (int drop = 0; drop < 1000; ++drop) {
    Json ids = Json::array();
    for (int image = 0; image < 3; ++image) {
      const std::string id = "cap-" + std::to_string(drop * 3 + image + 1);
      const fs::path file = share / (id + ".png");
      std::ofstream(file, std::ios::binary) << support::one_pixel_png();
      records.push_back(capture_record(id, file.string(), "External"));
      ids.push_back(id);
    }
    drops.push_back({{"dropId", "drop-" + std::to_string(drop + 1)},
                     {"captureIds", ids},
                     {"at", "2026-12-13T19:20:56.123+01:00"},
                     {"result", "delivered"}});
  }
  std::ofstream(data() / "captures.json")
      << Json{{"schemaVersion", 1}, {"records", records}}.dump();
  std::ofstream(data() / "history.json") << Json{{"schemaVersion", 1}, {"records", drops}}.dump();
  UnansweredMount mount(share);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount can be made here: " << mount.refusal();

  RunningProgram program(TARNWICK_BINARY);
  const auto lines = program.lines_until("tarnwick: window launcher ", testing::kProgramWait);
  const std::string url = window_url(lines, "main");
  ASSERT_FALSE(url.empty());
  PageClient page(url);
  ASSERT_TRUE(core_answers(page));
  const int threads_before = threads_named(program.pid(), "tarnwick-look");

  // Asked on a thread of its own: a reply that never comes would hold the page's read.
  std::vector<std::chrono::steady_clock::duration> took;
  auto asked = std::async(std::launch::async, [&] {
    for (int ask = 0; ask < 5; ++ask) {
      const auto at = std::chrono::steady_clock::now();
      auto rows = page.invoke("get_recent_drops", Json::object(), 10s);
      took.push_back(std::chrono::steady_clock::now() - at);
      if (!rows || (*rows)["ok"] != true) return std::optional<Json>(std::move(rows));
      for (const auto& row : (*rows)["value"]) {
        for (const auto& item : row["items"]) {
          if (item["availability"] != "unreachable") return std::optional<Json>(row);
        }
      }
      for (const char* id : {"cap-1", "cap-1500", "cap-3000"}) {
        const auto preview = page.invoke("get_capture_preview", Json{{"captureId", id}}, 10s);
        if (!preview || !preview->contains("error")) return std::optional<Json>(preview);
      }
      const auto resend = page.invoke(
          "resend_recent_drop", Json{{"captureIds", {"cap-2998", "cap-2999", "cap-3000"}}}, 10s);
      if (!resend || (*resend)["ok"] != false) return std::optional<Json>(resend);
    }
    return std::optional<Json>();
  });
  if (asked.wait_for(60s) != std::future_status::ready) {
    mount.release();
    asked.wait();
    FAIL() << "a page gave no answer";
  }
  const auto odd = asked.get();
  EXPECT_FALSE(odd) << odd->dump();
  ASSERT_EQ(took.size(), 5u);
  EXPECT_LT(took[0], 5s);
  for (std::size_t ask = 1; ask < took.size(); ++ask) EXPECT_LT(took[ask], 2s) << ask;
  const int threads = threads_named(program.pid(), "tarnwick-look");
  std::fprintf(stderr, "looks left in the share: %d threads; resident: %ld KiB\n", threads,
               resident_kib(program.pid()));
  EXPECT_LE(threads - threads_before, 8);
  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tarnwick
