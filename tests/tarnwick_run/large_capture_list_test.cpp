// The built program on large stored lists. A large capture list: tens or hundreds of
// thousands of registered screenshots in "captures.json", up to the size it reads back.
// Drops delivered and a settings change still reach their files and survive a restart; at
// the bound, Capture and Drop and Drop Latest Screenshot both say that the list is full,
// and Recent Drops can still be deleted to make room. A Recent Drops history of long notes
// at the size it reads back: every Drop onto it is on disk after a restart, the oldest
// records giving way, and that is said.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "src/capture_store/captures_file.hpp"
#include "src/exec/run.hpp"
#include "support/json.hpp"
#include "support/one_pixel_png.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/program_pages.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

constexpr int kDrops = 3;
constexpr std::string_view kListFullCapture =
    "The capture could not be saved because Tarnwick's list of captures is as large as it can "
    "read back.";
constexpr std::string_view kListFullScreenshot =
    "Tarnwick found a screenshot but could not save its reference: its list of captures is as "
    "large as it can read back.";

// Writes "captures.json" as the program writes it (on one line), with registered
// screenshots of 64 files in `shots` until the next record would take it past `bytes`.
void write_capture_list(const fs::path& data, const fs::path& shots, std::size_t bytes) {
  fs::create_directories(data);
  fs::create_directories(shots);
  std::vector<std::string> paths;
  for (int i = 0; i < 64; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Screenshot from 2025-11-01 10-00-%02d.png", i);
    paths.push_back(Json((shots / name).string()).dump());
    std::ofstream(shots / name) << "png";
  }
  const std::string head = R"({"schemaVersion":1,"records":[)";
  const std::string tail = "]}\n";
  std::string text = head;
  for (std::size_t n = 0;; ++n) {
    char id[32];
    std::snprintf(id, sizeof id, "cap-%zx", std::size_t{0x1000000000000000} + n);
    const std::string record =
        std::string(n ? "," : "") + R"({"id":")" + id + R"(","path":)" + paths[n % 64] +
        R"(,"createdAt":"2025-11-01T10:00:00.000+00:00","byteSize":3,"origin":"External",)" +
        R"("refs":{"activeDrop":false,"userExported":false}})";
    if (text.size() + record.size() + tail.size() > bytes) break;
    text += record;
  }
  std::ofstream(data / "captures.json", std::ios::binary) << text << tail;
}

// Writes "history.json" as the program writes it (on one line): `count` records with long
// notes, the last note made longer until the file is `room` bytes short of `bytes`.
void write_long_history(const fs::path& data, int count, std::size_t bytes, std::size_t room) {
  fs::create_directories(data);
  Json records = Json::array();
  for (int i = 0; i < count; ++i) {
    records.push_back({{"dropId", "old-" + std::to_string(i)},
                       {"captureIds", Json::array()},
                       {"target", nullptr},
                       {"at", "2025-11-01T10:00:00.000+00:00"},
                       {"action", "attachOnly"},
                       {"result", "done"},
                       {"attempts", {"delivered"}},
                       {"prompt", std::string(40'000, 'n')}});
  }
  const auto text = [&] { return R"({"schemaVersion":1,"records":)" + records.dump() + "}\n"; };
  const std::size_t short_by = bytes - room - text().size();
  records.back()["prompt"] = std::string(40'000 + short_by, 'n');
  std::ofstream(data / "history.json", std::ios::binary) << text();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LargeCaptureListTest : public TarnwickRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TarnwickRunTest::SetUp());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* value = std::getenv(name)) saved_display_.emplace_back(name, value);
    }
    // An X11 desktop without a server: the area tool is a fake maim that saves a PNG.
    ::setenv("DISPLAY", ":97", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    std::ofstream(root_ / "area.png", std::ios::binary) << support::one_pixel_png();
    std::ofstream(root_ / "bin" / "maim") << "#!/bin/sh\nfor last; do :; done\ncp '"
                                          << (root_ / "area.png").string() << "' \"$last\"\n";
    fs::permissions(root_ / "bin" / "maim", fs::perms::owner_all);
    fs::create_directories(root_ / "pictures" / "Screenshots");
    std::ofstream(root_ / "config" / "user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"" << (root_ / "pictures").string() << "\"\n";
    ASSERT_TRUE(
        tmux({"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"}).succeeded());
    server_started_ = true;
    // Attached from a pane of an outer server the scan does not look at, as a user's
    // terminal is: the Drop brings that client's pane forward.
    ASSERT_TRUE(outer({"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux",
                       "-f", "/dev/null", "-S", socket(), "attach-session", "-t", "main"})
                    .succeeded());
    ASSERT_TRUE(eventually([&] { return !tmux({"list-clients"}).stdout.empty(); }));
    pane_key_ = "tmux:" + socket_label() + ":" +
                std::string(support::trim_white_space(
                    tmux({"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
  }
  void TearDown() override {
    outer({"kill-server"});
    ::unsetenv("DISPLAY");
    for (const auto& [name, value] : saved_display_) ::setenv(name.c_str(), value.c_str(), 1);
    TarnwickRunTest::TearDown();
  }

  exec::Bounded outer(std::vector<std::string> command) {
    std::vector<std::string> args = {"-f", "/dev/null", "-S", (root_ / "outer").string()};
    args.insert(args.end(), command.begin(), command.end());
    return exec::run("tmux", args, std::nullopt, 10s);
  }

  // Whether the visible toast comes to say `message`.
  static bool toast_shows(PageClient& page, std::string_view message) {
    return page_snapshot_when(page,
                              [&](const Json& s) {
                                return !s["toasts"].empty() && s["toasts"][0]["message"] == message;
                              })
        .has_value();
  }

  // The key of the pane's row once the session list shows it.
  Json pane_row_key(ProgramPages& run) {
    auto listed = page_snapshot_when(*run.main, [&](const Json& s) {
      for (const auto& row : s["sessions"]) {
        if (row["key"]["id"] == pane_key_) return true;
      }
      return false;
    });
    EXPECT_TRUE(listed) << "the pane was never listed: " << run.program.stderr_so_far();
    if (!listed) return Json();
    for (const auto& row : (*listed)["sessions"]) {
      if (row["key"]["id"] == pane_key_) return row["key"];
    }
    return Json();
  }

  fs::path data_folder() const { return root_ / "data" / "tarnwick"; }

  std::string pane_key_;
  std::vector<std::pair<std::string, std::string>> saved_display_;
};

TEST_F(LargeCaptureListTest, DropsAndASettingSurviveARestartAndRecentDropsCanBeDeleted) {
  struct Case {
    const char* why;
    std::size_t bytes;
    bool full;  // no room for a fourth capture
  };
  const Case cases[] = {
      // About 80,000 registered screenshots, four times the list at which all was well.
      {"a capture list of 16 MiB", 16u << 20, false},
      // Room for the three Drops' captures (about 190 bytes each), not for a fourth.
      {"a capture list at its bound", capture_store::CapturesFile::kMaxBytes - 660, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(data_folder());
    fs::remove_all(root_ / "cache" / "tarnwick");
    write_capture_list(data_folder(), root_ / "shots", c.bytes);

    std::vector<std::string> drops;
    bool sorted_recent_first = false;
    {
      ProgramPages run({TARNWICK_BINARY});
      auto listed = page_snapshot_when(*run.main, [&](const Json& s) {
        for (const auto& row : s["sessions"]) {
          if (row["key"]["id"] == pane_key_) return true;
        }
        return false;
      });
      ASSERT_TRUE(listed) << "the pane was never listed: " << run.program.stderr_so_far();
      Json key;
      for (const auto& row : (*listed)["sessions"]) {
        if (row["key"]["id"] == pane_key_) key = row["key"];
      }
      for (int i = 0; i < kDrops; ++i) drops.push_back(run.deliver(key));

      if (c.full) {
        run.choose("capture_and_drop");
        EXPECT_TRUE(toast_shows(*run.main, kListFullCapture)) << run.program.stderr_so_far();
        // While that notice is up, a new screenshot meets the full list too, and says so.
        std::ofstream(root_ / "pictures" / "Screenshots" / "Screenshot from today.png",
                      std::ios::binary)
            << support::one_pixel_png();
        run.choose("drop_latest_screenshot");
        EXPECT_TRUE(toast_shows(*run.main, kListFullScreenshot)) << run.program.stderr_so_far();
      }

      Json settings = page_snapshot(*run.main)["settings"];
      sorted_recent_first = !settings["sortRecentFirst"].get<bool>();
      settings["sortRecentFirst"] = sorted_recent_first;
      run.call(*run.main, "update_settings",
               Json{{"settings", settings}, {"changedKeys", Json::array({"sortRecentFirst"})}});
      // Saved while the program runs, not only at its end.
      EXPECT_TRUE(eventually([&] {
        const std::string history = read_file(data_folder() / "history.json");
        for (const std::string& drop : drops) {
          if (history.find("\"" + drop + "\"") == std::string::npos) return false;
        }
        const std::string saved = read_file(data_folder() / "settings.json");
        return Json::accept(saved) &&
               Json::parse(saved).value("sortRecentFirst", !sorted_recent_first) ==
                   sorted_recent_first;
      })) << "history.json: "
          << read_file(data_folder() / "history.json").substr(0, 400)
          << "\nsettings.json: " << read_file(data_folder() / "settings.json");
      EXPECT_TRUE(stops_cleanly(run.program));
    }

    ProgramPages again({TARNWICK_BINARY});
    EXPECT_EQ(page_snapshot(*again.main)["settings"]["sortRecentFirst"], sorted_recent_first);
    const Json recent = again.call(*again.main, "get_recent_drops", Json::object());
    ASSERT_EQ(recent.size(), drops.size()) << recent.dump().substr(0, 400);
    Json keys = Json::array();
    for (const auto& drop : recent) keys.push_back(drop["key"]);
    const Json request{{"request", {{"kind", "records"}, {"keys", keys}}}};

    // Timed for the record only: the answer has to come, however long it takes here.
    const auto planned_at = std::chrono::steady_clock::now();
    const Json plan = again.call(*again.main, "plan_history_deletion", request, 120s);
    const auto deleted_at = std::chrono::steady_clock::now();
    const Json result = again.call(*again.main, "delete_history", request, 120s);
    const auto done_at = std::chrono::steady_clock::now();
    std::printf("%s: planning took %.2f s, deleting %.2f s\n", c.why,
                std::chrono::duration<double>(deleted_at - planned_at).count(),
                std::chrono::duration<double>(done_at - deleted_at).count());
    EXPECT_EQ(plan["records"], kDrops) << plan.dump();
    EXPECT_EQ(plan["images"], kDrops) << plan.dump();
    EXPECT_EQ(result["recordsDeleted"], kDrops) << result.dump();
    EXPECT_EQ(result["imagesDeleted"], kDrops) << result.dump();
    EXPECT_EQ(result["historySaved"], true) << result.dump();
    EXPECT_EQ(again.call(*again.main, "get_recent_drops", Json::object()), Json::array());
    EXPECT_TRUE(stops_cleanly(again.program));
  }
}

// 600 records of long notes, 300 bytes short of the 24 MiB that is read back, and 100
// Drops with notes onto them: each Drop's record is saved, so all of them are in Recent
// Drops after a restart; the oldest records made room, and the run said so.
TEST_F(LargeCaptureListTest, DropsOntoAHistoryAtItsBoundAreAllOnDiskAfterARestart) {
  constexpr int kOld = 600;
  constexpr int kNew = 100;
  write_long_history(data_folder(), kOld, 24u << 20, 300);
  const std::string note(2'000, 'x');
  constexpr std::string_view kSaid =
      "removed from Recent Drops to keep it within the 24 MiB that Tarnwick reads back";

  std::vector<std::string> drops;
  {
    ProgramPages run({TARNWICK_BINARY});
    Json settings = page_snapshot(*run.main)["settings"];
    settings["historySavesPrompt"] = true;
    run.call(*run.main, "update_settings",
             Json{{"settings", settings}, {"changedKeys", Json::array({"historySavesPrompt"})}});
    const Json key = pane_row_key(run);
    ASSERT_FALSE(key.is_null());
    for (int i = 0; i < kNew; ++i) {
      run.choose("capture_and_drop");
      auto begun =
          page_snapshot_when(*run.hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
      ASSERT_TRUE(begun) << "Drop " << i
                         << " did not begin: " << page_snapshot(*run.main)["toasts"].dump() << "\n"
                         << (run.program.stderr_count(kSaid, 1s), run.program.stderr_so_far());
      const std::string drop_id = (*begun)["activeDrop"]["dropId"];
      run.call(
          *run.hud, "select_drop_target",
          Json{
              {"key", key}, {"expectedDropId", drop_id}, {"intent", "attachOnly"}, {"note", note}});
      ASSERT_TRUE(
          page_snapshot_when(*run.hud, [](const Json& s) { return s["activeDrop"].is_null(); }))
          << "Drop " << i << " never settled: " << run.program.stderr_so_far();
      drops.push_back(drop_id);
      // Read as it comes: a full pipe would hold the program up.
      run.program.stderr_count(kSaid, 10ms);
      run.program.stdout_count("[hud-window] ", 10ms);
    }
    EXPECT_TRUE(eventually([&] {
      return read_file(data_folder() / "history.json").find("\"" + drops.back() + "\"") !=
             std::string::npos;
    }));
    EXPECT_GT(run.program.stderr_count(kSaid, 100ms), 0u) << run.program.stderr_so_far();
    EXPECT_EQ(run.program.stderr_so_far().find("history.json was not written"), std::string::npos)
        << run.program.stderr_so_far();
    EXPECT_TRUE(stops_cleanly(run.program));
  }
  EXPECT_LE(fs::file_size(data_folder() / "history.json"), std::size_t{24} << 20);

  ProgramPages again({TARNWICK_BINARY});
  // Each note goes to the page twice: about 48 MiB. Timed for the record only.
  const auto asked_at = std::chrono::steady_clock::now();
  const Json recent = again.call(*again.main, "get_recent_drops", Json::object(), 120s);
  std::printf("Recent Drops of a history at its bound took %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - asked_at).count());
  std::vector<std::string> ids;
  for (const auto& row : recent) ids.push_back(row["dropId"].is_string() ? row["dropId"] : "");
  ASSERT_GT(ids.size(), std::size_t{kNew});
  const std::size_t removed = kOld + kNew - ids.size();
  EXPECT_GT(removed, 0u);
  // The oldest went, in their order; every new Drop is there, in its order.
  EXPECT_EQ(ids.front(), "old-" + std::to_string(removed));
  EXPECT_EQ(std::vector<std::string>(ids.end() - kNew, ids.end()), drops);
  EXPECT_EQ(recent.back()["prompt"], note);
  EXPECT_TRUE(stops_cleanly(again.program));
}

}  // namespace
}  // namespace tarnwick::testing
