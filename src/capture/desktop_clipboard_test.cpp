#include "src/capture/desktop_clipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "src/capture/capture_session.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::capture {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fake clipboard programs that record what they were given and offer what a test says.
struct FakeClipboard {
  support::TestFolder folder;
  std::string written = folder / "written";
  std::string arguments = folder / "arguments";

  std::string program(const std::string& name, const std::string& body) {
    return folder.write(name, "#!/bin/sh\n" + body + "\n", std::filesystem::perms::owner_all);
  }
  // A copier that keeps serving the selection in the background, as the real ones do.
  ClipboardTools copier() {
    ClipboardTools tools;
    tools.wl_copy = program("wl-copy", "echo \"$@\" > '" + arguments + "'; cat > '" + written +
                                           "'; (sleep 3) & exit 0");
    tools.xclip = program(
        "xclip", "echo \"$@\" > '" + arguments + "'; cat > '" + written + "'; (sleep 3) & exit 0");
    return tools;
  }
  // A reader offering `types` (one per line) and answering each type with its name.
  ClipboardTools offering(const std::string& types) {
    ClipboardTools tools;
    tools.wl_paste = program("wl-paste", "if [ \"$1\" = --list-types ]; then printf '" + types +
                                             "'; else printf 'bytes of %s' \"$3\"; fi");
    tools.xclip = program("xclip",
                          "[ \"$2\" = clipboard ] || exit 9\n"
                          "if [ \"$5\" = TARGETS ]; then printf '" +
                              types + "'; else printf 'bytes of %s' \"$5\"; fi");
    return tools;
  }
};

TEST(DesktopClipboard, WritesTextThroughTheSessionsCopier) {
  for (bool wayland : {true, false}) {
    FakeClipboard fake;
    DesktopClipboard clipboard(wayland ? "wayland-0" : "", wayland ? "" : ":0", fake.copier());
    const long before = clipboard::general_change_count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clipboard.write_text("/home/me/capture one.png").has_value()) << wayland;
    // The copier's background server holds none of the runner's pipes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << wayland;
    EXPECT_EQ(read_file(fake.written), "/home/me/capture one.png") << wayland;
    EXPECT_EQ(clipboard::general_change_count(), before + 1);
    if (!wayland) {
      EXPECT_EQ(read_file(fake.arguments), "-selection clipboard -in -target UTF8_STRING\n");
    }
  }
}

TEST(DesktopClipboard, RefusesWhatCannotReachTheDesktop) {
  FakeClipboard fake;
  DesktopClipboard clipboard("wayland-0", "", fake.copier());
  EXPECT_EQ(clipboard.write_text("").error(), ClipboardWriteError::Empty);
  EXPECT_FALSE(std::filesystem::exists(fake.written));  // never touched

  DesktopClipboard nowhere("", "", fake.copier());
  EXPECT_EQ(nowhere.write_text("/a.png").error(), ClipboardWriteError::Unreachable);
  EXPECT_EQ(nowhere.read_image().value(), std::nullopt);

  ClipboardTools failing;
  failing.wl_copy = fake.program("failing-copy", "cat > /dev/null; exit 1");
  EXPECT_EQ(DesktopClipboard("wayland-0", "", failing).write_text("/a.png").error(),
            ClipboardWriteError::Refused);
  EXPECT_EQ(clipboard_write_error_text(ClipboardWriteError::Unreachable),
            "the desktop's clipboard could not be reached");
  EXPECT_EQ(clipboard_write_error_text(ClipboardWriteError::Refused),
            "the clipboard tool did not accept the text");
}

// The session's copier not installed: the write says which one, and which package has it.
TEST(DesktopClipboard, AMissingCopierIsNamedWithItsPackage) {
  support::TestFolder folder;
  ClipboardTools missing;
  missing.wl_copy = (folder.path() / "no-such-wl-copy").string();
  missing.xclip = "tarnwick-no-such-xclip";  // looked up on PATH, as the real name is
  struct Case {
    bool wayland;
    ClipboardWriteError error;
    const char* text;
    const char* package;
  };
  const Case cases[] = {
      {true, ClipboardWriteError::WlCopyMissing,
       "wl-copy, which copies to the Wayland clipboard, is not installed (package wl-clipboard)",
       "wl-clipboard"},
      {false, ClipboardWriteError::XclipMissing,
       "xclip, which copies to the X11 clipboard, is not installed (package xclip)", "xclip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DesktopClipboard clipboard(c.wayland ? "wayland-0" : "", c.wayland ? "" : ":0", missing);
    const auto written = clipboard.write_text("/a.png");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(clipboard_write_error_text(c.error), c.text);
    EXPECT_EQ(clipboard_write_error_package(c.error), c.package);
  }
  EXPECT_EQ(clipboard_write_error_package(ClipboardWriteError::Refused), std::nullopt);
}

TEST(DesktopClipboard, ReadsPngBeforeTiff) {
  struct Case {
    const char* types;
    std::optional<ClipboardImage> image;
  };
  const Case cases[] = {
      {"text/plain\\nimage/tiff\\nimage/png\\n",
       ClipboardImage{"bytes of image/png", ClipboardImageType::Png}},
      {"image/tiff\\n", ClipboardImage{"bytes of image/tiff", ClipboardImageType::Tiff}},
      {"text/plain\\n", std::nullopt},
  };
  for (bool wayland : {true, false}) {
    for (const auto& c : cases) {
      FakeClipboard fake;
      DesktopClipboard clipboard(wayland ? "wayland-0" : "", wayland ? "" : ":0",
                                 fake.offering(c.types));
      auto image = clipboard.read_image();
      ASSERT_TRUE(image.has_value()) << c.types;
      EXPECT_EQ(*image, c.image) << c.types << " wayland " << wayland;
    }
  }
}

// The installed copiers, when there are any: whether or not a display server answers,
// the write ends with the copier (its selection server holds none of the runner's
// pipes), so it is a success or a refusal, never a time-out.
TEST(DesktopClipboard, TheInstalledCopiersEndWithTheirAnswer) {
  for (bool wayland : {true, false}) {
    const char* tool = wayland ? "/usr/bin/wl-copy" : "/usr/bin/xclip";
    if (!std::filesystem::exists(tool)) continue;
    ClipboardTools tools;
    (wayland ? tools.wl_copy : tools.xclip) = tool;
    DesktopClipboard clipboard(wayland ? "wayland-0" : "", wayland ? "" : ":0", tools);
    auto written = clipboard.write_text("/tmp/tarnwick-clipboard-test.png");
    if (!written) {
      EXPECT_EQ(written.error(), ClipboardWriteError::Refused) << tool;
    }
  }
}

}  // namespace
}  // namespace tarnwick::capture
