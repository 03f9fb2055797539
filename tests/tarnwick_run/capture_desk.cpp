/*
 * Drives the built program through its window pages and checks what a capture leaves in the
 * snapshot, on disk, on stderr and on the clipboard. The free functions poll: they read window
 * addresses from the program's output, ask a page for its state and repeat a request until a
 * condition holds or time runs out. The fixture builds on them, keeping one program and two page
 * clients that exist only after `start_program` has succeeded. A drag then yields a snapshot, from
 * which a `BegunCapture` is filled for the clipboard steps.
 */
#include "tests/tarnwick_run/capture_desk.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "src/capture/image_fixtures.hpp"

namespace tarnwick::testing {

using namespace std::chrono_literals;
using support::Json;

// The condition is tested before the clock, so it runs at least once even with a zero deadline. A
// slow `holds` can overrun the deadline, because the time is looked at only between calls.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Returns whatever was found when the output stops yielding window lines, so a caller must check
// the size or the labels before using `at`.
std::map<std::string, std::string> window_urls(RunningProgram& program,
                                               const std::vector<std::string>& labels) {
  constexpr std::string_view kPrefix = "tarnwick: window ";
  std::map<std::string, std::string> urls;
  auto missing = [&] {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& label) { return !urls.contains(label); });
  };
  while (missing()) {
    const auto lines = program.lines_until(kPrefix, kProgramWait);
    // A last line without the prefix means the wait ended without another window; leaving here
    // keeps the loop from asking forever.
    if (lines.empty() || !lines.back().starts_with(kPrefix)) break;
    const std::string rest = lines.back().substr(kPrefix.size());
    const auto blank = rest.find(' ');
    // Splits at the first blank: "hud ADDRESS" becomes key "hud" with value "ADDRESS". A label
    // printed twice keeps its later address.
    if (blank != std::string::npos) urls[rest.substr(0, blank)] = rest.substr(blank + 1);
  }
  // Windows nobody asked for are dropped, so the map's size counts requested labels only.
  std::erase_if(urls, [&](const auto& entry) {
    return std::find(labels.begin(), labels.end(), entry.first) == labels.end();
  });
  return urls;
}

// A missing or refused reply records a non-fatal failure and yields an empty object. When polled,
// one bad reply therefore fails the test even if a later one is good.
Json page_snapshot(PageClient& page) {
  auto answer = page.invoke("get_snapshot", Json::object());
  EXPECT_TRUE(answer && (*answer)["ok"] == true) << (answer ? answer->dump() : "no reply");
  return answer && (*answer)["ok"] == true ? (*answer)["value"] : Json::object();
}

std::optional<Json> page_snapshot_when(PageClient& page,
                                       const std::function<bool(const Json&)>& holds) {
  std::optional<Json> seen;
  // The snapshot is stored while it is being tested, so the caller gets the very one that
  // satisfied `holds`, not a later one that may differ.
  if (!eventually([&] { return holds(*(seen = page_snapshot(page))); })) return std::nullopt;
  return seen;
}

void start_capture(RunningProgram& program, PageClient& launcher,
                   const std::function<bool()>& tool_waits) {
  constexpr std::string_view kIgnored = "so this request was ignored";
  const auto until = std::chrono::steady_clock::now() + kProgramWait;
  while (std::chrono::steady_clock::now() < until) {
    // Counted before the request, so that only a refusal of this request raises it: with 2 earlier
    // refusals, a third line ends the inner loop and the row is chosen again.
    const std::size_t ignored = program.stderr_count(kIgnored, 0ms);
    auto chosen = launcher.invoke("plugin:launcher|choose",
                                  Json{{"item", "tarnwick"}, {"row", "capture_and_drop"}});
    ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true)
        << (chosen ? chosen->dump() : "no reply");
    while (std::chrono::steady_clock::now() < until) {
      if (tool_waits()) return;
      if (program.stderr_count(kIgnored, 50ms) > ignored) break;
    }
  }
  FAIL() << "the area tool never waited for a selection";
}

// Looks at the folder's direct entries only, in no particular order. A folder not yet created
// counts as no captures.
std::vector<std::filesystem::path> stored_captures(const std::filesystem::path& cache_home) {
  const auto folder = cache_home / "tarnwick" / "captures";
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  return files;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The length check comes first because the later reads rely on it: 8 signature bytes, 4 of chunk
  // length, 4 of chunk type, then width at 16 and height at 20, which ends at byte 24.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Most significant byte first: 00 00 01 2C gives 1 * 256 + 44 = 300. Without the cast, a
      // byte of 0x80 or more could be sign-extended and overwrite the higher bits.
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  return std::pair{word(16), word(20)};
}

namespace {

// The session variables a desktop's fixture sets, put back after each test.
constexpr const char* kSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"};

// The image a test puts on the clipboard, of a size no capture of the tests has.
constexpr std::uint32_t kClipboardImageWidth = 37;
constexpr std::uint32_t kClipboardImageHeight = 23;

}  // namespace

void CaptureDeskTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(TarnwickRunTest::SetUp());
  for (const char* name : kSessionVariables) {
    const char* value = std::getenv(name);
    // A variable that was unset gets no entry, which is how `TearDown` knows to unset it rather
    // than restore an empty value.
    if (value != nullptr) saved_environment_[name] = value;
  }
  std::filesystem::create_directory(root_ / "tmp");
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
}

void CaptureDeskTest::TearDown() {
  hud_.reset();
  launcher_.reset();
  program_.reset();
  for (const char* name : kSessionVariables) {
    auto saved = saved_environment_.find(name);
    if (saved == saved_environment_.end()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, saved->second.c_str(), 1);
    }
  }
  TarnwickRunTest::TearDown();
}

// The assertions return early and leave the page clients empty, while the accessors dereference
// them unchecked; callers should stop on a fatal failure here.
void CaptureDeskTest::start_program() {
  program_.emplace(TARNWICK_BINARY);
  const auto urls = window_urls(*program_, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(setup_is_over());
  launcher_.emplace(urls.at("launcher"));
  hud_.emplace(urls.at("hud"));
}

void CaptureDeskTest::start_capture() {
  // The qualifier is needed: inside the class, the plain name finds the member and hides the free
  // function.
  testing::start_capture(program(), launcher(), [&] { return area_tool_waits(); });
}

// The result goes out through `begun` because gtest's fatal assertions need a function returning
// void.
void CaptureDeskTest::begin_drop_by_drag(const std::function<void()>& select_area, Json& begun) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_area());
  auto seen = page_snapshot_when(hud(), [](const Json& s) { return !s["activeDrop"].is_null(); });
  ASSERT_TRUE(seen) << program().stderr_so_far();
  begun = *seen;
}

void CaptureDeskTest::check_one_capture_began(const Json& begun, std::uint32_t width,
                                              std::uint32_t height, BegunCapture& capture) {
  const auto files = stored();
  ASSERT_EQ(files.size(), 1u);
  const auto size = png_size(files[0]);
  ASSERT_TRUE(size) << files[0];
  // Compared as floating point, so a difference of one in either direction passes without unsigned
  // wrap-around: 300 accepts 299 to 301.
  EXPECT_NEAR(size->first, width, 1);
  EXPECT_NEAR(size->second, height, 1);
  const Json& drop = begun["activeDrop"];
  ASSERT_EQ(drop["contextBundle"]["items"].size(), 1u) << drop.dump();
  capture = {files[0], *size, drop["contextBundle"]["items"][0]["captureId"], drop["dropId"]};
  EXPECT_TRUE(
      program().stderr_shows("capture " + capture.capture_id + " began " + capture.drop_id));
}

void CaptureDeskTest::copy_path_to_clipboard(const BegunCapture& capture) {
  auto copied = hud().invoke("copy_capture_path", Json{{"captureId", capture.capture_id}});
  ASSERT_TRUE(copied && (*copied)["ok"] == true) << (copied ? copied->dump() : "no reply");
  const exec::Bounded pasted = read_clipboard();
  ASSERT_TRUE(pasted.succeeded()) << pasted.stderr;
  EXPECT_EQ(pasted.stdout, capture.file.string());
}

// Expects an empty store, so no earlier capture of the test may have been kept. On return the area
// tool is waiting again, for the capture started here.
void CaptureDeskTest::check_cancelled_capture_left_nothing() {
  // The next capture starts only once the cancelled one has finished.
  start_capture();
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());
  const Json snapshot = page_snapshot(hud());
  EXPECT_TRUE(snapshot["activeDrop"].is_null()) << snapshot["activeDrop"].dump();
  EXPECT_EQ(snapshot["health"], Json::array());
  EXPECT_EQ(snapshot["toasts"], Json::array());
  EXPECT_EQ(program().stderr_so_far().find("the capture tool reported"), std::string::npos)
      << program().stderr_so_far();
}

// Expects the Drop to hold exactly one item and the store one file beforehand, since both must
// come to two.
void CaptureDeskTest::paste_clipboard_image_into_strip(const std::string& drop_id, Json& preview) {
  const auto image = root_ / "copied.png";
  std::ofstream(image, std::ios::binary)
      << capture::testing::make_png(kClipboardImageWidth, kClipboardImageHeight);
  const exec::Bounded put = put_image_on_clipboard(image);
  ASSERT_TRUE(put.succeeded()) << put.stderr;
  auto pasted = hud().invoke("import_clipboard_image", Json{{"expectedDropId", drop_id}});
  ASSERT_TRUE(pasted && (*pasted)["ok"] == true) << (pasted ? pasted->dump() : "no reply");

  auto joined = page_snapshot_when(hud(), [](const Json& s) {
    return !s["activeDrop"].is_null() && s["activeDrop"]["contextBundle"]["items"].size() == 2;
  });
  ASSERT_TRUE(joined) << page_snapshot(hud()).dump();
  EXPECT_EQ(stored().size(), 2u);
  // The first capture keeps index 0, so the pasted image is read from index 1.
  const std::string pasted_id = (*joined)["activeDrop"]["contextBundle"]["items"][1]["captureId"];
  // The strip shows an image by asking for its preview.
  auto shown = hud().invoke("get_capture_preview", Json{{"captureId", pasted_id}});
  ASSERT_TRUE(shown && (*shown)["ok"] == true) << (shown ? shown->dump() : "no reply");
  preview = (*shown)["value"];
  EXPECT_EQ(preview["width"], kClipboardImageWidth);
  EXPECT_EQ(preview["height"], kClipboardImageHeight);
}

std::vector<std::filesystem::path> CaptureDeskTest::stored() const {
  return stored_captures(root_ / "cache");
}

}  // namespace tarnwick::testing
