// An image import onto a full disk, through the application's dispatcher with the real
// core actor and capture store. A program of its own: where the run may not mount a file
// system, CTest shows it skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "src/capture/image_fixtures.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/commands/image_import_feedback.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::DropFolder;
using testing::files_call;
using testing::Shown;
using testing::shown_feedback;

// The captures folder on a small file system of its own, filled up: the import is
// refused as a full disk, and the other images of the Drop stay. Mounting needs root
// with the right to mount; elsewhere the test is skipped.
TEST(ImportImageFiles, AFullDiskIsSaidAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  DropFolder files;
  const std::string png = files.write("shot.png", capture::testing::make_png(64, 64));
  DropCommandDesk desk;
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  const std::filesystem::path captures = desk.cache_dir() / "captures";
  if (::mount("tmpfs", captures.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
    // A container may hold root without the right to mount.
    if (errno == EPERM) GTEST_SKIP() << "this root may not mount a file system";
    FAIL() << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{captures};
  {
    std::ofstream filler(captures / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  ASSERT_EQ(desk.call("import_image_files", files_call(drop_id, {png})),
            InvokeResult::resolved(nullptr));
  EXPECT_THAT(shown_feedback(desk), ::testing::ElementsAre(Shown{1, "shot.png", "storageFull"}));
  EXPECT_EQ(desk.snapshot().active_drop->context_bundle.items().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::commands
