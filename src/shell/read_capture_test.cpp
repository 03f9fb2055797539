// Reading a capture for staging, over a real capture store in a temporary folder.
#include "src/shell/read_capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/desktop_clipboard.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;
using core::ContextBundleAvailability;
// 64 * 1,048,576 bytes, the largest file the preview read accepts.
constexpr std::size_t kPreviewInputLimit = 67'108'864;

// An app over temporary data and cache folders. No session is managed until manage_session() runs,
// so a test can also use the reader before one exists.
struct StoreRig {
  // Declared before app, whose options are built from root.path(): members are initialised in the
  // order of their declaration.
  support::TestFolder root;
  ws::FakeAppHandle app{
      ws::FakeShellOptions::with_folders(root.path() / "data", root.path() / "cache")};
  // Null until manage_session() has opened the store. The session shares it, so what a test stores
  // here is what the reader finds.
  std::shared_ptr<capture_store::CaptureStore> store;

  // Returns void because ASSERT_TRUE leaves the function with a plain return.
  void manage_session() {
    auto dir = persistence::DomainDir::open(root.path() / "data");
    ASSERT_TRUE(dir);
    auto captures = capture_store::CaptureDir::in_cache_root(root.path() / "cache");
    ASSERT_TRUE(captures);
    auto opened = capture_store::CaptureStore::open(*captures, *dir,
                                                    std::make_shared<support::SystemClock>());
    ASSERT_TRUE(opened);
    store = opened->store;
    auto clipboard = std::make_shared<capture::DesktopClipboard>("", "");
    // The managed type has to be std::shared_ptr<CaptureSession>, the exact type read_capture()
    // asks the app for.
    app.manage(std::make_shared<capture::CaptureSession>(
        store, capture::StagingArea(root.path() / "staging"), clipboard, clipboard));
  }
};

TEST(ReadCaptureTest, AStoredCaptureReadsAsItsBytes) {
  StoreRig rig;
  rig.manage_session();
  const std::string png = support::one_pixel_png();
  auto stored = rig.store->store_capture(png);
  ASSERT_TRUE(stored);
  auto bytes = read_capture(rig.app)(stored->id);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, png);
}

// Each case begins with a good stored capture and then changes one thing, or asks for another id,
// so the error can be put down to that one change.
TEST(ReadCaptureTest, WhatCannotBeReadSaysWhy) {
  struct Case {
    std::string name;
    // Prepares the store and answers the id to read.
    std::function<std::string(StoreRig&, const capture_store::StoredCapture&)> prepare;
    ContextBundleAvailability expected;
  };
  const Case cases[] = {
      {"an id the index does not know",
       [](StoreRig&, const capture_store::StoredCapture&) { return std::string("cap-abc"); },
       ContextBundleAvailability::UnknownCapture},
      {"a capture whose file was deleted",
       [](StoreRig&, const capture_store::StoredCapture& stored) {
         // The index still knows the id, which is why the answer is MissingFile and not
         // UnknownCapture.
         std::filesystem::remove(stored.path);
         return stored.id;
       },
       ContextBundleAvailability::MissingFile},
      // Refused rather than read whole into memory.
      {"a file over 64 MiB",
       [](StoreRig&, const capture_store::StoredCapture& stored) {
         // 67,108,865 bytes, one over the limit. resize_file extends the file with zero bytes, so
         // no large image has to be made.
         std::filesystem::resize_file(stored.path, kPreviewInputLimit + 1);
         return stored.id;
       },
       ContextBundleAvailability::ValidationFailed},
      // A link in place of the file is not the capture's file, whatever it points at.
      {"a symbolic link in place of the file",
       [](StoreRig& rig, const capture_store::StoredCapture& stored) {
         const auto elsewhere = rig.root.path() / "elsewhere.png";
         std::filesystem::rename(stored.path, elsewhere);
         // The link leads to the same intact image, so a read that followed links would succeed
         // and fail this case.
         std::filesystem::create_symlink(elsewhere, stored.path);
         return stored.id;
       },
       ContextBundleAvailability::ValidationFailed},
      // A folder in the file's place is not the capture's file.
      {"a folder where the file was",
       [](StoreRig&, const capture_store::StoredCapture& stored) {
         std::filesystem::remove(stored.path);
         // Something exists at the path again, so this must not count as a missing file.
         std::filesystem::create_directory(stored.path);
         return stored.id;
       },
       ContextBundleAvailability::ValidationFailed},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh rig for each case keeps the damage done by one from reaching the next.
    StoreRig rig;
    rig.manage_session();
    auto stored = rig.store->store_capture(support::one_pixel_png());
    ASSERT_TRUE(stored);
    const std::string id = row.prepare(rig, *stored);
    auto bytes = read_capture(rig.app)(id);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), row.expected);
  }
}

// A file of exactly 64 MiB is still read.
TEST(ReadCaptureTest, AFileOfExactly64MiBIsRead) {
  // Together with the case one byte larger, this fixes the limit as inclusive.
  StoreRig rig;
  rig.manage_session();
  auto stored = rig.store->store_capture(support::one_pixel_png());
  ASSERT_TRUE(stored);
  std::filesystem::resize_file(stored->path, kPreviewInputLimit);
  auto bytes = read_capture(rig.app)(stored->id);
  ASSERT_TRUE(bytes);
  // The file is now a small PNG followed by zeros, and all of it must come back.
  EXPECT_EQ(bytes->size(), kPreviewInputLimit);
}

// The session is looked up at each read: none managed yet, none readable.
TEST(ReadCaptureTest, WithoutACaptureSessionNothingIsReadable) {
  StoreRig rig;
  // The same reader is used before and after the session is managed. The later read can succeed
  // only if the session is looked up inside the reader and not when it is built.
  auto read = read_capture(rig.app);
  auto before = read("cap-1");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), ContextBundleAvailability::ValidationFailed);
  rig.manage_session();
  auto stored = rig.store->store_capture(support::one_pixel_png());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(read(stored->id));
}

}  // namespace
}  // namespace tarnwick::shell
