// "Capture and Drop" on a Wayland desktop with its real tools: a private headless sway,
// slurp for the selection (worked through wlroots' virtual pointer), grim for the pixels
// and wl-clipboard. A dragged area is stored at its size and begins a Drop, and its path
// reaches the clipboard; a right-click during the selection ends the capture silently;
// an image put on the clipboard joins the Drop's strip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "src/exec/run.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/wayland/private_wayland_compositor.hpp"
#include "tests/wayland/wayland_pointer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::eventually;
using Button = testing::WaylandPointer::Button;

class WaylandCaptureTest : public testing::CaptureDeskTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CaptureDeskTest::SetUp());
    ASSERT_TRUE(sway_.ready()) << sway_.failure();
    // A Wayland session only: maim is not chosen.
    ::setenv("WAYLAND_DISPLAY", sway_.display().c_str(), 1);
    ::unsetenv("DISPLAY");
    // The seat has a pointer from before the area tool starts.
    pointer_ = std::make_unique<testing::WaylandPointer>(1280, 800);
    ASSERT_TRUE(pointer_->ready()) << "no virtual pointer on the compositor";
    bare_corner_ = corner_pixel();
    ASSERT_FALSE(bare_corner_.empty());
  }
  void TearDown() override {
    pointer_.reset();
    CaptureDeskTest::TearDown();
  }

  // slurp shades the whole screen while it waits for a selection.
  bool area_tool_waits() override {
    const std::string now = corner_pixel();
    return !now.empty() && now != bare_corner_;
  }
  exec::Bounded read_clipboard() override {
    return exec::run("wl-paste", {"--no-newline"}, std::nullopt, 10s);
  }
  exec::Bounded put_image_on_clipboard(const std::filesystem::path& image) override {
    // wl-copy stays behind to serve the clipboard: it must hold none of the run's streams.
    return exec::run(
        "sh", {"-c", "exec wl-copy --type image/png < \"$0\" >/dev/null 2>&1", image.string()},
        std::nullopt, 10s);
  }

  // The screen's top-left pixel, through grim.
  std::string corner_pixel() {
    const exec::Bounded shot =
        exec::run("grim", {"-g", "0,0 1x1", "-t", "ppm", "-"}, std::nullopt, 30s);
    if (!shot.succeeded() || shot.stdout.size() < 3) return "";
    return shot.stdout.substr(shot.stdout.size() - 3);
  }
  // Drags from `from` over `size` with the first button. slurp takes the start and the
  // end from the pointer's own events, so the acts need no waiting in between.
  void drag(int x, int y, int width, int height) {
    ASSERT_TRUE(pointer_->move_to(x, y));
    ASSERT_TRUE(pointer_->press(Button::Left));
    ASSERT_TRUE(pointer_->move_to(x + width, y + height));
    ASSERT_TRUE(pointer_->release(Button::Left));
  }

  testing::PrivateWaylandCompositor sway_;
  std::unique_ptr<testing::WaylandPointer> pointer_;
  std::string bare_corner_;
};

TEST_F(WaylandCaptureTest, ADraggedAreaIsStoredAtItsSizeAndItsPathCopied) {
  ASSERT_NO_FATAL_FAILURE(start_program());

  Json begun;
  ASSERT_NO_FATAL_FAILURE(begin_drop_by_drag([&] { drag(100, 100, 240, 160); }, begun));
  testing::BegunCapture capture;
  ASSERT_NO_FATAL_FAILURE(check_one_capture_began(begun, 240, 160, capture));

  // The capture's path goes to the Wayland clipboard, where any other program reads it.
  ASSERT_NO_FATAL_FAILURE(copy_path_to_clipboard(capture));
  EXPECT_EQ(testing::page_snapshot(hud())["health"], Json::array());

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// slurp ends a selection cancelled with the right button with its own message and a
// failing exit: the capture ends with nothing stored and nothing said. (Escape ends it
// the same way; wtype, which could type it, makes its keyboard only as it types, and
// slurp may take the keyboard too late to see the key.)
TEST_F(WaylandCaptureTest, ARightClickDuringTheSelectionCancelsItSilently) {
  ASSERT_NO_FATAL_FAILURE(start_program());

  start_capture();
  ASSERT_TRUE(pointer_->move_to(100, 100));
  ASSERT_TRUE(pointer_->press(Button::Right));
  ASSERT_TRUE(pointer_->release(Button::Right));
  EXPECT_TRUE(eventually([&] { return !area_tool_waits(); })) << "the tool did not end";
  check_cancelled_capture_left_nothing();

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// A PNG put on the Wayland clipboard by wl-copy is read by the HUD's paste, stored, and
// added to the Drop in flight, whose strip shows it.
TEST_F(WaylandCaptureTest, AnImageOnTheClipboardIsPastedIntoTheDropsStrip) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Json begun;
  ASSERT_NO_FATAL_FAILURE(begin_drop_by_drag([&] { drag(200, 150, 60, 40); }, begun));
  Json preview;
  ASSERT_NO_FATAL_FAILURE(paste_clipboard_image_into_strip(begun["activeDrop"]["dropId"], preview));

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

}  // namespace
}  // namespace tarnwick
