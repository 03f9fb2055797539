// Reading a capture file's bytes from its open file: whole, closed afterwards, and never
// beyond the input limit.

#include "src/capture_store/preview_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_folder.hpp"

namespace tarnwick::capture_store {
namespace {

TEST(ReadPreviewFile, ReadsTheWholeFileAndClosesIt) {
  support::TestFolder folder;
  const auto path = folder.path() / "capture.png";
  std::ofstream(path, std::ios::binary) << "pixels";
  for (const std::uintmax_t size : {std::uintmax_t{6}, std::uintmax_t{67'108'865}}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(path, size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto read = read_preview_file(support::UniqueFd(fd));
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    if (size == 6) {
      EXPECT_EQ(read.value(), "pixels");
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message(), "the preview source exceeds the input limit");
    }
  }
}

}  // namespace
}  // namespace tarnwick::capture_store
