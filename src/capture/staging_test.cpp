/*
 * Tests the staging folder, the probe of the staged file, the standard-error line and the volume
 * check. The file tests work on real files under a TestFolder, while the volume test passes its
 * own function in place of statvfs, so it needs no full or read-only disk. Some errors from probe
 * and create also go through write_failure_reason_of, to check the reason they map to.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "src/capture/staging_area.hpp"
#include "src/capture/staging_probe.hpp"
#include "src/capture/stderr_reason.hpp"
#include "src/capture/volume_check.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::capture {
namespace {

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kIhdr("\0\0\0\x0dIHDR", 8);
const std::string kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

// Signature, IHDR start, filler and the IEND trailer, `size` bytes in all.
std::string png_shaped(std::size_t size) {
  // The size must be at least 8 + 8 + 12 = 28, or the subtraction wraps around. A size of 67
  // leaves 39 filler bytes.
  std::string middle(size - kSignature.size() - kIhdr.size() - kIend.size(), 'x');
  return kSignature + kIhdr + middle + kIend;
}

TEST(StagingProbe, TestsTheFileInOrder) {
  support::TestFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<PngDefect> defect;  // none: complete
  };
  std::string bad_crc = png_shaped(80);
  // Only the last byte of the trailer changes; the size stays 80, so the earlier checks still
  // pass.
  bad_crc.back() = '\x83';
  std::string bad_header = png_shaped(80);
  // Offset 12 is the first letter of the chunk type, after 8 signature bytes and 4 length bytes.
  bad_header[12] = 'J';
  // Sizes 66 and 67 test both sides of kSmallestPng. The 66-byte case has also lost its first
  // signature byte, yet expects TooSmall because the size is checked before the signature. The
  // cut-off case keeps 90 of 100 bytes, which removes 10 of the trailer's 12.
  const Case cases[] = {
      {"empty", "", PngDefect::Empty},
      {"66 bytes, whatever they hold", png_shaped(67).substr(1), PngDefect::TooSmall},
      {"67 bytes of a well-formed PNG", png_shaped(67), std::nullopt},
      {"not a PNG", std::string(100, 'a'), PngDefect::NotPng},
      {"a damaged IHDR", bad_header, PngDefect::BadHeader},
      {"an IEND with the wrong CRC", bad_crc, PngDefect::Truncated},
      {"cut off", png_shaped(100).substr(0, 90), PngDefect::Truncated},
  };
  for (const auto& c : cases) {
    auto path = folder.write("capture-staging.png", c.bytes);
    ProbeResult result = staging::probe(path);
    if (c.defect) {
      auto* defect = std::get_if<ProbeDefect>(&result);
      ASSERT_NE(defect, nullptr) << c.name;
      EXPECT_EQ(defect->defect, *c.defect) << c.name;
      EXPECT_EQ(defect->size, c.bytes.size()) << c.name;
    } else {
      auto* complete = std::get_if<ProbeComplete>(&result);
      ASSERT_NE(complete, nullptr) << c.name;
      EXPECT_EQ(complete->bytes, c.bytes);
    }
  }
  EXPECT_EQ(png_defect_text(PngDefect::TooSmall), "the file was too small to be an image");
}

TEST(StagingProbe, TellsAMissingFileFromAMissingFolder) {
  support::TestFolder folder;
  EXPECT_TRUE(std::holds_alternative<ProbeMissing>(staging::probe(folder.path() / "none.png")));
  // The parent is missing as well, so probe returns the folder's error instead of ProbeMissing.
  auto gone = staging::probe(folder.path() / "gone" / "none.png");
  ASSERT_TRUE(std::holds_alternative<ProbeUnreadable>(gone));
  EXPECT_EQ(write_failure_reason_of(std::get<ProbeUnreadable>(gone).error),
            WriteFailureReason::FolderGone);
}

TEST(StagingArea, CreatesThePrivateFolderAndClearsAFileOrATree) {
  support::TestFolder folder;
  StagingArea staging(folder.path() / "run" / "work");
  ASSERT_TRUE(staging.create().has_value());
  ASSERT_TRUE(staging.create().has_value());  // an existing folder is fine
  struct stat info {};
  ASSERT_EQ(stat(staging.folder().c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also holds. Only the last level's mode is
  // checked.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_TRUE(staging.clear().has_value());  // nothing there
  folder.write("run/work/capture-staging.png", "x");
  EXPECT_TRUE(staging.clear().has_value());
  EXPECT_FALSE(std::filesystem::exists(staging.file()));
  // The staging name is now a folder with a file below it, so unlink fails and clear falls back to
  // remove_all.
  folder.write("run/work/capture-staging.png/inner/deep.txt", "x");
  EXPECT_TRUE(staging.clear().has_value());
  EXPECT_FALSE(std::filesystem::exists(staging.file()));

  StagingArea blocked(folder.path() / "run" / "work" / "file" / "below");
  folder.write("run/work/file", "a file where a folder belongs");
  // mkdir on "file" gives EEXIST, which create tolerates; the error comes from the next level,
  // "below", as ENOTDIR.
  auto refused = blocked.create();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(write_failure_reason_of(refused.error()), WriteFailureReason::FolderGone);
}

TEST(StderrReason, TakesTheFirstNonEmptyTrimmedLineCutAt200Characters) {
  // One character in two bytes, so that counting bytes would cut at the wrong place: of the 402
  // bytes in long_line, 400 must stay.
  const std::string e_acute = "\xC3\xA9";
  std::string long_line;
  for (int i = 0; i < 201; ++i) long_line += e_acute;
  std::string first_200;
  for (int i = 0; i < 200; ++i) first_200 += e_acute;
  struct Case {
    std::string text;
    std::optional<std::string> line;
  };
  // The last two cases test both sides of the limit: 201 characters are cut and get the ellipsis,
  // exactly 200 are returned whole.
  const Case cases[] = {
      {"", std::nullopt},
      {"\n \n\t\n", std::nullopt},
      {"\n\n  could not grab screen  \nsecond", "could not grab screen"},
      {"no line feed", "no line feed"},
      {long_line, first_200 + "…"},
      {first_200 + "\n", first_200},
  };
  for (const auto& c : cases) EXPECT_EQ(stderr_reason(c.text), c.line) << c.text;
}

TEST(VolumeCheck, ReadsTheVolumeThroughTheSeam) {
  // Fills in an answer that passes every check, so that a case shows the effect of the one field
  // it changes.
  auto healthy = [](struct statvfs* answer) {
    *answer = {};
    answer->f_flag = ST_RELATIME | ST_NOSUID | ST_NODEV;  // what ext4 reports
    answer->f_namemax = 255;
    answer->f_blocks = 1000;
    answer->f_bavail = 500;
    answer->f_frsize = 4096;
  };
  struct Case {
    const char* name;
    std::function<void(struct statvfs*)> change;
    int error;  // non-zero: the call fails with it
    std::optional<WriteFailureReason> reason;
  };
  // The free-space edge lies between 15 x 4096 = 61,440 bytes, which must give NoSpace, and 16 x
  // 4096 = 65,536, which must not. Implausible answers expect no reason at all.
  const Case cases[] = {
      {"a healthy volume", [](struct statvfs*) {}, 0, std::nullopt},
      {"15 fragments of 4096 free", [](struct statvfs* a) { a->f_bavail = 15; }, 0,
       WriteFailureReason::NoSpace},
      {"16 fragments of 4096 free", [](struct statvfs* a) { a->f_bavail = 16; }, 0, std::nullopt},
      {"read-only", [](struct statvfs* a) { a->f_flag |= ST_RDONLY; }, 0,
       WriteFailureReason::NotAllowed},
      {"an unknown flag", [](struct statvfs* a) { a->f_flag |= 1UL << 20; }, 0, std::nullopt},
      {"more free than total", [](struct statvfs* a) { a->f_bavail = 2000; }, 0, std::nullopt},
      {"fragments of 256 bytes", [](struct statvfs* a) { a->f_frsize = 256; }, 0, std::nullopt},
      {"no name length", [](struct statvfs* a) { a->f_namemax = 0; }, 0, std::nullopt},
      {"a full quota", nullptr, EDQUOT, WriteFailureReason::NoSpace},
      {"a missing folder", nullptr, ENOENT, WriteFailureReason::FolderGone},
      {"a refused folder", nullptr, EACCES, WriteFailureReason::NotAllowed},
      {"an I/O error", nullptr, EIO, std::nullopt},
  };
  for (const auto& c : cases) {
    auto call = [&](const char*, struct statvfs* answer) {
      // Fails as statvfs does, with -1 and errno. It returns before change is reached, which is
      // empty in these cases and would throw if called.
      if (c.error != 0) {
        errno = c.error;
        return -1;
      }
      healthy(answer);
      c.change(answer);
      return 0;
    };
    EXPECT_EQ(volume::write_failure_at("/tmp", call), c.reason) << c.name;
  }
  // The explicit length 6 keeps the NUL and the x in the path. As a C string it would name /tmp,
  // so the call must not happen.
  EXPECT_EQ(volume::write_failure_at(std::string("/tmp\0x", 6),
                                     [](const char*, struct statvfs*) {
                                       ADD_FAILURE() << "a path with a NUL byte reached statvfs";
                                       return 0;
                                     }),
            std::nullopt);
}

}  // namespace
}  // namespace tarnwick::capture
