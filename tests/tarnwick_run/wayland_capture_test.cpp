// "Capture and Drop" on a Wayland desktop with its real tools: a private headless sway,
// slurp for the selection (worked through wlroots' virtual pointer), grim for the pixels
// and wl-clipboard. A dragged area is stored at its size and begins a Drop, and its path
// reaches the clipboard; a right-click during the selection ends the capture silently;
// an image put on the clipboard joins the Drop's strip.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/capture/image_fixtures.hpp"
#include "src/exec/run.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/wayland/private_wayland_compositor.hpp"
#include "tests/wayland/wayland_pointer.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::eventually;
using testing::kProgramWait;
using testing::page_snapshot;
using testing::page_snapshot_when;
using testing::PageClient;
using testing::RunningProgram;
using testing::window_urls;
using Button = testing::WaylandPointer::Button;

class WaylandCaptureTest : public testing::TarnwickRunTest {
 protected:
  void SetUp() override {
    TarnwickRunTest::SetUp();
    ASSERT_TRUE(sway_.ready()) << sway_.failure();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_environment_[name] = value;
    }
    // A Wayland session only: maim is not chosen.
    ::setenv("WAYLAND_DISPLAY", sway_.display().c_str(), 1);
    ::unsetenv("DISPLAY");
    std::filesystem::create_directory(root_ / "tmp");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    // The seat has a pointer from before the area tool starts.
    pointer_ = std::make_unique<testing::WaylandPointer>(1280, 800);
    ASSERT_TRUE(pointer_->ready()) << "no virtual pointer on the compositor";
    bare_corner_ = corner_pixel();
    ASSERT_FALSE(bare_corner_.empty());
  }
  void TearDown() override {
    pointer_.reset();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      auto saved = saved_environment_.find(name);
      if (saved == saved_environment_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, saved->second.c_str(), 1);
      }
    }
    TarnwickRunTest::TearDown();
  }

  // The screen's top-left pixel, through grim.
  std::string corner_pixel() {
    const exec::Bounded shot =
        exec::run("grim", {"-g", "0,0 1x1", "-t", "ppm", "-"}, std::nullopt, 30s);
    if (!shot.succeeded() || shot.stdout.size() < 3) return "";
    return shot.stdout.substr(shot.stdout.size() - 3);
  }
  // slurp shades the whole screen while it waits for a selection.
  bool selection_shown() {
    const std::string now = corner_pixel();
    return !now.empty() && now != bare_corner_;
  }
  void start_capture(RunningProgram& program, PageClient& launcher) {
    testing::start_capture(program, launcher, [&] { return selection_shown(); });
  }
  // Drags from `from` over `size` with the first button. slurp takes the start and the
  // end from the pointer's own events, so the acts need no waiting in between.
  void drag(int x, int y, int width, int height) {
    ASSERT_TRUE(pointer_->move_to(x, y));
    ASSERT_TRUE(pointer_->press(Button::Left));
    ASSERT_TRUE(pointer_->move_to(x + width, y + height));
    ASSERT_TRUE(pointer_->release(Button::Left));
  }
  std::vector<std::filesystem::path> stored() const {
    return testing::stored_captures(root_ / "cache");
  }

  testing::PrivateWaylandCompositor sway_;
  std::unique_ptr<testing::WaylandPointer> pointer_;
  std::string bare_corner_;
  std::map<std::string, std::string> saved_environment_;
};

TEST_F(WaylandCaptureTest, ADraggedAreaIsStoredAtItsSizeAndItsPathCopied) {
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));

  start_capture(program, launcher);
  drag(100, 100, 240, 160);
  auto begun = page_snapshot_when(hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
  ASSERT_TRUE(begun) << program.stderr_so_far();
  const auto files = stored();
  ASSERT_EQ(files.size(), 1u);
  const auto size = testing::png_size(files[0]);
  ASSERT_TRUE(size) << files[0];
  EXPECT_NEAR(size->first, 240, 1);
  EXPECT_NEAR(size->second, 160, 1);
  const Json& drop = (*begun)["activeDrop"];
  ASSERT_EQ(drop["contextBundle"]["items"].size(), 1u) << drop.dump();
  const std::string capture_id = drop["contextBundle"]["items"][0]["captureId"];
  EXPECT_TRUE(program.stderr_shows("capture " + capture_id + " began " +
                                   drop["dropId"].get<std::string>()));

  // The capture's path goes to the Wayland clipboard, where any other program reads it.
  auto copied = hud.invoke("copy_capture_path", Json{{"captureId", capture_id}});
  ASSERT_TRUE(copied && (*copied)["ok"] == true) << (copied ? copied->dump() : "no reply");
  const exec::Bounded pasted = exec::run("wl-paste", {"--no-newline"}, std::nullopt, 10s);
  ASSERT_TRUE(pasted.succeeded()) << pasted.stderr;
  EXPECT_EQ(pasted.stdout, files[0].string());
  EXPECT_EQ(page_snapshot(hud)["health"], Json::array());

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// slurp ends a selection cancelled with the right button with its own message and a
// failing exit: the capture ends with nothing stored and nothing said. (Escape ends it
// the same way; wtype, which could type it, makes its keyboard only as it types, and
// slurp may take the keyboard too late to see the key.)
TEST_F(WaylandCaptureTest, ARightClickDuringTheSelectionCancelsItSilently) {
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));

  start_capture(program, launcher);
  ASSERT_TRUE(pointer_->move_to(100, 100));
  ASSERT_TRUE(pointer_->press(Button::Right));
  ASSERT_TRUE(pointer_->release(Button::Right));
  EXPECT_TRUE(eventually([&] { return !selection_shown(); })) << "the tool did not end";
  // The next capture starts only once the cancelled one has finished.
  start_capture(program, launcher);
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());
  const Json snapshot = page_snapshot(hud);
  EXPECT_TRUE(snapshot["activeDrop"].is_null()) << snapshot["activeDrop"].dump();
  EXPECT_EQ(snapshot["health"], Json::array());
  EXPECT_EQ(snapshot["toasts"], Json::array());
  EXPECT_EQ(program.stderr_so_far().find("the capture tool reported"), std::string::npos)
      << program.stderr_so_far();

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A PNG put on the Wayland clipboard by wl-copy is read by the HUD's paste, stored, and
// added to the Drop in flight, whose strip shows it.
TEST_F(WaylandCaptureTest, AnImageOnTheClipboardIsPastedIntoTheDropsStrip) {
  const auto image = root_ / "copied.png";
  std::ofstream(image, std::ios::binary) << capture::testing::make_png(37, 23);
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));
  start_capture(program, launcher);
  drag(200, 150, 60, 40);
  auto begun = page_snapshot_when(hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
  ASSERT_TRUE(begun) << program.stderr_so_far();
  const std::string drop_id = (*begun)["activeDrop"]["dropId"];

  // wl-copy stays behind to serve the clipboard: it must hold none of the run's streams.
  const exec::Bounded put = exec::run(
      "sh", {"-c", "exec wl-copy --type image/png < \"$0\" >/dev/null 2>&1", image.string()},
      std::nullopt, 10s);
  ASSERT_TRUE(put.succeeded()) << put.stderr;
  auto pasted = hud.invoke("import_clipboard_image", Json{{"expectedDropId", drop_id}});
  ASSERT_TRUE(pasted && (*pasted)["ok"] == true) << (pasted ? pasted->dump() : "no reply");

  auto joined = page_snapshot_when(hud, [](const Json& s) {
    return !s["activeDrop"].is_null() && s["activeDrop"]["contextBundle"]["items"].size() == 2;
  });
  ASSERT_TRUE(joined) << page_snapshot(hud).dump();
  EXPECT_EQ(stored().size(), 2u);
  const std::string pasted_id = (*joined)["activeDrop"]["contextBundle"]["items"][1]["captureId"];
  // The strip shows an image by asking for its preview.
  auto preview = hud.invoke("get_capture_preview", Json{{"captureId", pasted_id}});
  ASSERT_TRUE(preview && (*preview)["ok"] == true) << (preview ? preview->dump() : "no reply");
  EXPECT_EQ((*preview)["value"]["width"], 37);
  EXPECT_EQ((*preview)["value"]["height"], 23);

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tarnwick
