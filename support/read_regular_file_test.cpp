/*
 * Exercises read_regular_file on real files, links and a FIFO made in a TestFolder. The first test
 * covers which bytes are returned for a limit and a tail; the others cover what is refused and
 * with which error. Where a flag causes the refusal, the same file or link is also read without
 * that flag, which shows that the flag alone makes the difference.
 */
#include "support/read_regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_folder.hpp"

namespace tarnwick::support {
namespace {

struct RegularReadCase {
  // A label printed when the case fails, not the name of a file.
  const char* name;
  std::size_t limit;
  RegularFileFlags flags;
  std::string want;
};

TEST(ReadRegularFile, ReadsAtMostTheLimitFromTheStartOrTheEnd) {
  TestFolder folder;
  std::string path = folder.write("f", "0123456789");
  const RegularReadCase cases[] = {
      {"whole", 100, {}, "0123456789"},
      {"cut at the limit", 4, {}, "0123"},
      {"exactly the size", 10, {}, "0123456789"},
      {"nothing asked", 0, {}, ""},
      {"the last bytes", 4, {.tail = true}, "6789"},
      {"a tail longer than the file", 100, {.tail = true}, "0123456789"},
  };
  for (const auto& c : cases) {
    auto read = read_regular_file(path, c.limit, c.flags);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().message();
    EXPECT_EQ(*read, c.want) << c.name;
  }

  // Larger than one chunk of the reading loop.
  std::string big(200 * 1024, 'b');
  // The file has 204800 bytes and the loop asks for at most 65536 at a time, so at least four
  // reads must be joined. The different last byte shows that the end arrived in its place.
  big.back() = 'e';
  std::string big_path = folder.write("big", big);
  // With a limit one above the size, the loop stops at the end of the file and not at the limit.
  EXPECT_EQ(read_regular_file(big_path, big.size() + 1).value(), big);
  EXPECT_EQ(read_regular_file(big_path, 3, {.tail = true}).value(), "bbe");
}

TEST(ReadRegularFile, AnythingButARegularFileFailsWithoutWaiting) {
  TestFolder folder;
  // Nobody ever writes to this FIFO: a plain open would wait forever.
  std::string fifo = folder / "77.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "dir");
  // Each of these can be opened for reading, so the refusal comes from the file type checked after
  // the open, before a byte is read.
  const std::string not_regular[] = {fifo, folder / "dir", "/dev/null"};
  for (const auto& path : not_regular) {
    auto read = read_regular_file(path, 10);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error(), std::errc::not_supported) << path;
  }

  EXPECT_EQ(read_regular_file(folder / "missing", 10).error(),
            std::errc::no_such_file_or_directory);
}

// The system would open the name only up to the NUL, another file than the one named.
TEST(ReadRegularFile, ANameHoldingANulIsInvalidAndNothingIsRead) {
  TestFolder folder;
  std::string path = folder.write("f", "text");
  // The part before the NUL is the path of the existing file "f", so an open that stopped there
  // would succeed and return "text".
  auto read = read_regular_file(path + std::string(1, '\0') + "/other", 10);
  ASSERT_FALSE(read.has_value()) << "read " << *read;
  EXPECT_EQ(read.error(), std::errc::invalid_argument);
}

TEST(ReadRegularFile, NoFollowRefusesASymbolicLink) {
  TestFolder folder;
  std::string target = folder.write("target", "text");
  std::filesystem::create_symlink(target, folder / "link");
  EXPECT_EQ(read_regular_file(folder / "link", 10).value(), "text");
  // The open itself fails here with ELOOP, which equals this portable condition. The last check
  // shows that a plain file is still read with the flag set.
  EXPECT_EQ(read_regular_file(folder / "link", 10, {.no_follow = true}).error(),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(read_regular_file(target, 10, {.no_follow = true}).value(), "text");
}

// The link count is the file's: a symbolic link to a single-link file still passes.
TEST(ReadRegularFile, SingleLinkRefusesASecondHardLink) {
  TestFolder folder;
  std::string target = folder.write("target", "text");
  std::filesystem::create_symlink(target, folder / "soft");
  EXPECT_EQ(read_regular_file(folder / "soft", 10, {.single_link = true}).value(), "text");
  // Both names now lead to one file whose link count is 2, so the first name is refused as well,
  // though it was not touched.
  std::filesystem::create_hard_link(target, folder / "hard");
  EXPECT_EQ(read_regular_file(target, 10, {.single_link = true}).error(), std::errc::not_supported);
  EXPECT_EQ(read_regular_file(target, 10).value(), "text");
}

}  // namespace
}  // namespace tarnwick::support
