/*
 * Checks the digest, the socket path rules and the handling of the "cm" folder on a real file
 * system. The digest and path tests are pure and compare against fixed strings. The CmDir tests
 * each get a fresh temporary root, in which they lay out a good or bad "cm" entry before calling
 * ensure_cm_dir or decide_cm_dir. Where logging matters, standard error is captured around the
 * call, so both the text and the absence of text are checked.
 */
#include "src/transports/ssh/control_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/transports/ssh/fnv1a.hpp"

namespace tarnwick::transports::ssh {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(Fnv1a, KnownDigests) {
  EXPECT_EQ(fnv1a_64_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a_64_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a_64_hex("devbox"), "6edcc19097832755");
}

TEST(ControlFor, OneStablePathPerAliasWithinTheLimit) {
  EXPECT_EQ(control_for("/c/cm", "devbox"), "/c/cm/6edcc19097832755");
  EXPECT_EQ(control_for("/c/cm", "devbox"), control_for("/c/cm", "devbox"));
  EXPECT_NE(control_for("/c/cm", "devbox"), control_for("/c/cm", "devbox2"));
  EXPECT_EQ(control_for(std::nullopt, "devbox"), std::nullopt);

  // 86 bytes in all is the longest path used.
  std::string fits = "/" + std::string(86 - 1 - 1 - 16, 'c');
  // The folder is a slash and 68 letters, 69 bytes; a separator and 16 digits bring the path to
  // exactly 86. One more letter in the folder makes 87 and is refused.
  EXPECT_EQ(control_for(fits, "devbox")->size(), 86u);
  EXPECT_EQ(control_for(fits + "c", "devbox"), std::nullopt);

  // A space, a non-ASCII letter and a plus sign each rule the path out, although all three are
  // well within the length limit.
  EXPECT_EQ(control_for("/home/j doe/cm", "devbox"), std::nullopt);
  EXPECT_EQ(control_for("/home/j\xc3\xa9/cm", "devbox"), std::nullopt);
  EXPECT_EQ(control_for("/home/a+b/cm", "devbox"), std::nullopt);
}

class CmDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tw-cm-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and is copied to root_ afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads the entry itself rather than a link's target, and keeps just the permission bits so that
  // they compare with plain octal values.
  static unsigned mode_of(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  std::string root_;
};

TEST_F(CmDir, CreatesPrivateFolderAndParents) {
  std::string cache = root_ + "/a/b";
  auto cm = ensure_cm_dir(cache);
  ASSERT_TRUE(cm) << cm.error();
  EXPECT_EQ(*cm, cache + "/cm");
  EXPECT_EQ(mode_of(*cm), 0700u);
  EXPECT_TRUE(ensure_cm_dir(cache));  // an existing folder is fine
}

TEST_F(CmDir, WideBitsAreTightened) {
  fs::create_directory(root_ + "/cm");
  ::chmod((root_ + "/cm").c_str(), 0755);
  ASSERT_TRUE(ensure_cm_dir(root_));
  EXPECT_EQ(mode_of(root_ + "/cm"), 0700u);
}

TEST_F(CmDir, SymlinkOrFileDisablesSharingWithOneLine) {
  // The link's target is a directory with the right mode, so the link itself is what causes the
  // refusal.
  fs::create_directory(root_ + "/elsewhere");
  ::chmod((root_ + "/elsewhere").c_str(), 0700);
  fs::create_directory(root_ + "/linked");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/linked/cm");
  fs::create_directory(root_ + "/file");
  std::ofstream(root_ + "/file/cm") << "x";

  for (std::string cache : {root_ + "/linked", root_ + "/file"}) {
    auto cm = ensure_cm_dir(cache);
    ASSERT_FALSE(cm);
    EXPECT_EQ(cm.error(), "the ControlPath directory is not a directory");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(decide_cm_dir(cache), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tarnwick/ssh: connection sharing unavailable: the ControlPath directory is not a "
              "directory\n");
  }
}

TEST_F(CmDir, NoCacheFolderMeansNoSharingAndNoLine) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(decide_cm_dir(std::nullopt), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(CmDir, FolderOfAnotherAccountIsRefused) {
  // Past this point the effective user is 0, so a folder given to 65534 belongs to someone else.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
  fs::create_directory(root_ + "/cm");
  ::chmod((root_ + "/cm").c_str(), 0700);
  ASSERT_EQ(::chown((root_ + "/cm").c_str(), 65534, 65534), 0);
  auto cm = ensure_cm_dir(root_);
  ASSERT_FALSE(cm);
  EXPECT_THAT(cm.error(), HasSubstr("owned by another user"));
}

}  // namespace
}  // namespace tarnwick::transports::ssh
