#pragma once
// Test helpers for captures taken through the built program with a desktop's real area
// tool: the windows' pages, the snapshot they see, starting "Capture and Drop" as the
// launcher does, and the captures stored; and the fixture that plays a user's paths on
// one desktop, which says how its area tool is seen waiting and how its clipboard is
// filled and read. Called from the test's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/exec/bounded.hpp"
#include "support/json.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {

// Polls `holds` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& holds,
                std::chrono::milliseconds deadline = kProgramWait);

// The URLs of the windows `labels` as the program prints them while it starts.
std::map<std::string, std::string> window_urls(RunningProgram& program,
                                               const std::vector<std::string>& labels);

support::Json page_snapshot(PageClient& page);
std::optional<support::Json> page_snapshot_when(
    PageClient& page, const std::function<bool(const support::Json&)>& holds);

// Chooses "Capture and Drop" on the launcher until `tool_waits` says that the area tool
// waits for a selection. While the capture before is still finishing, a request is
// refused at once with its line; it is made again.
void start_capture(RunningProgram& program, PageClient& launcher,
                   const std::function<bool()>& tool_waits);

// The PNG files in the capture store under the XDG cache folder `cache_home`.
std::vector<std::filesystem::path> stored_captures(const std::filesystem::path& cache_home);

// Width and height from a PNG file's header; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& file);

// The one capture a dragged area stored, as the Drop it began holds it.
struct BegunCapture {
  std::filesystem::path file;
  std::pair<std::uint32_t, std::uint32_t> size;
  std::string capture_id;
  std::string drop_id;
};

// The desk of a user on one desktop session: the program's temporary folder private to
// the test, the session's display variables put back afterwards, and the built program
// with its launcher and HUD pages. A desktop's fixture sets its display variables in its
// SetUp and says how its area tool and clipboard are seen; its tests drag and cancel.
class CaptureDeskTest : public TarnwickRunTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Whether the desktop's area tool waits for a selection.
  virtual bool area_tool_waits() = 0;
  // The text on the desktop's clipboard, read as any other program reads it.
  virtual exec::Bounded read_clipboard() = 0;
  // Offers the PNG file `image` on the desktop's clipboard as image/png.
  virtual exec::Bounded put_image_on_clipboard(const std::filesystem::path& image) = 0;

  // Starts the built program and connects to its launcher and HUD once its setup is over.
  void start_program();
  RunningProgram& program() { return *program_; }
  PageClient& launcher() { return *launcher_; }
  PageClient& hud() { return *hud_; }

  // Chooses "Capture and Drop" until the area tool waits for a selection.
  void start_capture();
  // Starts a capture, lets `select_area` drag the area as the user does, and waits until
  // the capture begins a Drop; `begun` is the HUD's snapshot then.
  void begin_drop_by_drag(const std::function<void()>& select_area, support::Json& begun);
  // Checks that the Drop in `begun` holds the one capture stored, an image of `width` by
  // `height` give or take a pixel, and that the program logged that the capture began it.
  void check_one_capture_began(const support::Json& begun, std::uint32_t width,
                               std::uint32_t height, BegunCapture& capture);
  // Copies the capture's path from the HUD and checks that it reached the clipboard.
  void copy_path_to_clipboard(const BegunCapture& capture);
  // Waits until a cancelled capture has finished, by starting the next one, and checks
  // that it left nothing: no file stored, no Drop, no health entry, no notice, no line.
  void check_cancelled_capture_left_nothing();
  // Puts an image on the clipboard, pastes it from the HUD into the Drop `drop_id`, and
  // checks that it joins the Drop's strip at its size; `preview` is the strip's preview.
  void paste_clipboard_image_into_strip(const std::string& drop_id, support::Json& preview);

  std::vector<std::filesystem::path> stored() const;

 private:
  std::map<std::string, std::string> saved_environment_;
  std::optional<RunningProgram> program_;
  std::optional<PageClient> launcher_;
  std::optional<PageClient> hud_;
};

}  // namespace tarnwick::testing
