// Unpacking an update archive under its rules, and the temporary folder it goes into.
#include "src/updater/inspect_archive.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "src/updater/inspection_folder.hpp"
#include "src/updater/raw_tar.hpp"
#include "src/updater/test_bundle.hpp"
#include "support/sha256.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

const std::string kInfo = info_plist_xml(good_info_keys("1.4.0-beta.2"));
const std::string kExecutable = marked_executable();

// The two files an inspection needs, with no folder entries.
RawTar& bundle_files(RawTar& tar) {
  // Returns the archive so that calls chain. Its two entries are what the cases on the entry limit
  // build on: one folder more makes three, two make four.
  return tar.file("Tarnwick.app/Contents/Info.plist", kInfo)
      .file("Tarnwick.app/Contents/MacOS/tarnwick", kExecutable, 0755);
}

std::string gzip_of(const std::function<void(RawTar&)>& build) {
  RawTar tar;
  build(tar);
  return tar.end().gzip();
}

// Each test gets its own temporary directory, so that it can see the inspection folder
// go, and fake signing tools beside it.
class InspectArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // inspect_archive refuses when the temporary directory is absent, so it must exist first. The
    // fake tools go beside it, not into it, so that `temporary()` holds nothing but inspection
    // folders.
    fs::create_directories(temporary());
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    saved_tmpdir_ = getenv("TMPDIR") ? std::optional<std::string>(getenv("TMPDIR")) : std::nullopt;
    setenv("TMPDIR", temporary().c_str(), 1);
    inspection_ = fake_inspection(root_.path() / "tools");
  }
  void TearDown() override {
    // An unset variable and an empty one differ, so nullopt leads to unsetenv. The environment
    // belongs to the whole process: without this, later tests would get the path of this test's
    // folder.
    if (saved_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  fs::path temporary() const { return root_.path() / "tmp"; }

  Verified<Identity> inspect(std::string_view archive,
                             const ArchiveLimits& limits = kArchiveLimits) {
    // Each inspection made through here also checks the clean-up, after refusals as well as
    // acceptance. EXPECT, since the ASSERT macros only work in functions returning void.
    auto result = inspect_archive(archive, inspection_, limits);
    EXPECT_TRUE(fs::is_empty(temporary())) << "an inspection folder outlived its call";
    return result;
  }

  support::TestFolder root_;
  std::optional<std::string> saved_tmpdir_;
  AppInspection inspection_;
};

TEST_F(InspectArchive, AcceptedBundleReturnsItsIdentity) {
  std::string archive = gzip_of([](RawTar& tar) {
    tar.directory("Tarnwick.app/").directory("Tarnwick.app/Contents/");
    tar.file("Tarnwick.app/Contents/Info.plist", kInfo).directory("Tarnwick.app/Contents/MacOS/");
    tar.file("Tarnwick.app/Contents/MacOS/tarnwick", kExecutable, 0755);
  });
  auto identity = inspect(archive);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->version, "1.4.0-beta.2");
  EXPECT_EQ(identity->channel, "beta");
  EXPECT_EQ(identity->update_endpoint, kTestEndpoint);
  EXPECT_EQ(identity->key_id, kTestKeyId);
  EXPECT_EQ(identity->bundle_id, "io.orvane.tarnwick");
  EXPECT_EQ(identity->arch, "aarch64");
  EXPECT_EQ(identity->executable_sha256, support::sha256_hex(kExecutable));
  EXPECT_EQ(identity->cdhash.size(), 40u);
}

struct ArchiveCase {
  const char* why;
  std::string archive;
  std::string expected;  // a refusal text, or "" for the accepted bundle
  ArchiveLimits limits = kArchiveLimits;
};

TEST_F(InspectArchive, RefusesWhatIsNotAPlainBundleTree) {
  const std::string unsafe = "Unsafe or ambiguous updater path.";
  const std::string special = "Updater links and special files are refused.";
  const std::string too_large = "Updater archive is too large.";
  // Puts a complete, acceptable bundle first, so a refusal can only come from what `more` adds,
  // and a harmless addition leaves the archive accepted.
  auto bundle_then = [](std::function<void(RawTar&)> more) {
    return gzip_of([more](RawTar& tar) {
      bundle_files(tar);
      more(tar);
    });
  };
  // Holds nothing but what the case writes, so an incomplete bundle that got through the unpacking
  // would show up as the inspection's refusal, "Missing app identity path."
  auto single = [](std::function<void(RawTar&)> build) { return gzip_of(build); };
  // 32 + 150 + 4 = 186 bytes, past the 100 of a header's name field, while the last component, 154
  // bytes, stays under the usual limit of 255 for a file name.
  const std::string long_path = "Tarnwick.app/Contents/Resources/" + std::string(150, 'r') + ".png";
  // The large sizes below are only declared, with no data behind them: 1 GiB + 1 falls to the
  // limit at the header, exactly 1 GiB gets past it and fails for the absent data. A header's 11
  // octal digits end at 8 GiB - 1, so 2^40 has to be written in base-256.
  const ArchiveCase cases[] = {
      {"only the two files: their folders are made for them", single(bundle_files), ""},
      {"a repeated separator vanishes",
       bundle_then([](RawTar& t) { t.directory("Tarnwick.app//Contents"); }), ""},
      {"a folder with and without its trailing slash are two texts", bundle_then([](RawTar& t) {
         // The check for repeated paths compares text, in which a final slash counts; the later
         // case that repeats Info.plist letter for letter is refused.
         t.directory("Tarnwick.app/Contents/Resources")
             .directory("Tarnwick.app/Contents/Resources/");
       }),
       ""},
      {"a GNU long name names the entry after it",
       bundle_then([&](RawTar& t) { t.long_name(long_path).file("short-name", "image"); }), ""},
      {"an extended header's path and size hold for the entry after it, and the pass reading "
       "raw headers follows that size to the contiguous file behind",
       bundle_then([](RawTar& t) {
         // The extended header overrules the next one, whose own size field says 0. The 700 bytes
         // fill two 512-byte blocks, so the type '7' header begins 1024 bytes after the header
         // named "ignored" ends; a pass that went by the 0 would look for a header inside the
         // data.
         t.extended('x', {{"path", "Tarnwick.app/Contents/Resources/a"}, {"size", "700"}});
         t.entry("ignored", '0', std::string(700, 'a'), 0644, 0);
         t.entry("Tarnwick.app/Contents/Resources/b", '7', "data");
       }),
       special},
      {"a name in UTF-8 from an extended header, read whatever the process's locale",
       bundle_then([](RawTar& t) {
         t.extended('x', {{"path", "Tarnwick.app/Contents/Resources/Caf\u00e9.txt"}});
         t.file("ignored", "x");
       }),
       ""},
      {"a name in UTF-8 in the header itself",
       bundle_then([](RawTar& t) { t.file("Tarnwick.app/Contents/Resources/\u00fcber.txt", "x"); }),
       ""},
      {"an extended header's name that is not UTF-8", bundle_then([](RawTar& t) {
         // A lone e9 opens a three-byte sequence in UTF-8, and the "." after it cannot continue
         // one.
         t.extended('x', {{"path", "Tarnwick.app/Contents/Resources/Caf\xe9.txt"}});
         t.file("ignored", "x");
       }),
       "Invalid updater path."},
      {"a header's name that is not UTF-8",
       bundle_then([](RawTar& t) { t.file("Tarnwick.app/Contents/Resources/Caf\xe9.txt", "x"); }),
       "Invalid updater path."},
      {"a name in UTF-8 still has to stay in the bundle", single([](RawTar& t) {
         t.extended('x', {{"path", "Tarnwick.app/../Caf\u00e9.txt"}});
         t.file("ignored", "x");
       }),
       unsafe},
      {"a leading dot stays a component",
       single([](RawTar& t) { t.file("./Tarnwick.app/Contents/Info.plist", kInfo); }), unsafe},
      {"a root", single([](RawTar& t) { t.file("/Tarnwick.app/x", "x"); }), unsafe},
      {"a parent component", single([](RawTar& t) { t.file("Tarnwick.app/../x", "x"); }), unsafe},
      {"a dot-dot at the end", single([](RawTar& t) { t.directory("Tarnwick.app/Contents/.."); }),
       unsafe},
      {"another bundle", single([](RawTar& t) { t.file("Other.app/x", "x"); }), unsafe},
      {"the bundle name with more after it",
       single([](RawTar& t) { t.file("Tarnwick.apps/x", "x"); }), unsafe},
      {"an empty path", single([](RawTar& t) { t.file("", "x"); }), unsafe},
      {"the same text twice",
       bundle_then([](RawTar& t) { t.file("Tarnwick.app/Contents/Info.plist", kInfo); }), unsafe},
      {"a symbolic link, even to a file inside", bundle_then([](RawTar& t) {
         // The target is relative to the link's folder, so it names the packed Info.plist; the
         // kind of entry is refused whatever it points at.
         t.entry("Tarnwick.app/Contents/link", '2', "", 0777, std::nullopt, "Info.plist");
       }),
       special},
      {"a hard link", bundle_then([](RawTar& t) {
         t.entry("Tarnwick.app/Contents/copy", '1', "", 0644, std::nullopt,
                 "Tarnwick.app/Contents/Info.plist");
       }),
       special},
      {"a character device", bundle_then([](RawTar& t) { t.entry("Tarnwick.app/tty", '3'); }),
       special},
      {"a FIFO", bundle_then([](RawTar& t) { t.entry("Tarnwick.app/Contents/fifo", '6'); }),
       special},
      {"a contiguous file, which the reader calls regular",
       bundle_then([](RawTar& t) { t.entry("Tarnwick.app/Contents/c", '7', "data"); }), special},
      {"a GNU sparse file, which the reader calls regular",
       bundle_then([](RawTar& t) { t.entry("Tarnwick.app/Contents/s", 'S', "data"); }), special},
      {"a type flag no reader knows",
       bundle_then([](RawTar& t) { t.entry("Tarnwick.app/Contents/z", 'Z', "data"); }), special},
      {"a global extended header between entries, which the reader swallows",
       bundle_then([](RawTar& t) {
         // The reader reports no entry for a global header, so the pass over raw headers has to
         // catch it.
         t.extended('g', {{"comment", "x"}}).directory("Tarnwick.app/Contents/Resources/");
       }),
       special},
      {"a global extended header is refused where it stands, before the entry after it",
       bundle_then([](RawTar& t) {
         // Other.app alone would give "Unsafe or ambiguous updater path."; the other text shows
         // that refusals follow the order in the archive.
         t.extended('g', {{"comment", "x"}}).file("Other.app/x", "x");
       }),
       special},
      {"a global extended header after the last entry", bundle_then([](RawTar& t) {
         t.extended('g', {{"comment", "x"}});
       }),
       special},
      {"a global extended header and nothing else", single([](RawTar& t) {
         // The reader has no entry to report here, yet the answer is not "Empty updater archive.":
         // the header's refusal comes first.
         t.extended('g', {{"comment", "x"}});
       }),
       special},
      {"a kind refused after a bad path is refused for its path",
       single([](RawTar& t) { t.entry("Other.app/link", '2', "", 0777, std::nullopt, "x"); }),
       unsafe},
      {"the entry count at its limit", bundle_then([](RawTar& t) { t.directory("Tarnwick.app/"); }),
       "", ArchiveLimits{.max_entries = 3}},
      {"one entry past the count limit", bundle_then([](RawTar& t) {
         t.directory("Tarnwick.app/").directory("Tarnwick.app/Contents/");
       }),
       too_large, ArchiveLimits{.max_entries = 3}},
      {"declared sizes reaching the total exactly", single(bundle_files), "",
       ArchiveLimits{.max_total_size = kInfo.size() + kExecutable.size()}},
      {"one byte past the total", single(bundle_files), too_large,
       ArchiveLimits{.max_total_size = kInfo.size() + kExecutable.size() - 1}},
      {"a folder carrying data: the reader takes that data for the next header",
       bundle_then([](RawTar& t) {
         // 512 bytes are exactly one block. Read as a header they are all "d", so the checksum
         // field is no octal number and the archive fails as malformed.
         t.entry("Tarnwick.app/Contents/Resources/", '5', std::string(512, 'd'));
       }),
       "Invalid updater entry."},
      {"a size past 1 GiB is refused before any data is read",
       single([](RawTar& t) { t.entry("Tarnwick.app/big", '0', "", 0644, (1ull << 30) + 1); }),
       too_large},
      {"exactly 1 GiB passes the limit and then lacks its data",
       single([](RawTar& t) { t.entry("Tarnwick.app/big", '0', "", 0644, 1ull << 30); }),
       "Cannot inspect updater archive."},
      {"a size past 8 GiB in base-256",
       single([](RawTar& t) { t.entry("Tarnwick.app/big", '0', "", 0644, 1ull << 40); }),
       too_large},
      {"only the end-of-archive blocks", single([](RawTar&) {}), "Empty updater archive."},
      {"bytes that are not gzip", "Tarnwick.app is not an archive", "Invalid updater entry."},
      {"no bytes at all", "", "Invalid updater entry."},
      {"a tar archive without gzip",
       [] {
         // Called on the spot, as the case needs a string. The archive is well formed, so the lack
         // of compression is the one reason for its refusal.
         RawTar tar;
         bundle_files(tar);
         return tar.end().bytes();
       }(),
       "Invalid updater entry."},
      {"a wrong header checksum",
       [] {
         RawTar tar;
         bundle_files(tar);
         std::string bytes = tar.end().bytes();
         // The first byte of the first name changes from "T" to "X" after the checksum was
         // computed, which puts the sum of the header's bytes off by 4 (84 to 88).
         bytes[0] = 'X';
         return RawTar::gzip_bytes(bytes);
       }(),
       "Invalid updater entry."},
      {"a file whose data stops short",
       [] {
         RawTar tar;
         tar.file("Tarnwick.app/Contents/Info.plist", kInfo);
         // 700 bytes are the 512 of the header and 188 of the file's data. The header is intact,
         // so the failure comes when the data is read, with another text than a damaged header
         // gives.
         return RawTar::gzip_bytes(tar.bytes().substr(0, 700));
       }(),
       "Cannot inspect updater archive."},
      {"a cut compressed stream", gzip_of(bundle_files).substr(0, 40), "Invalid updater entry."},
      {"what the bundle inspection refuses comes back unchanged",
       single([](RawTar& t) { t.file("Tarnwick.app/Contents/Info.plist", kInfo); }),
       "Missing app identity path."},
  };
  for (const auto& c : cases) {
    auto result = inspect(c.archive, c.limits);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.why << ": " << (result ? "" : result.error());
    } else {
      EXPECT_EQ(result ? std::string("accepted") : result.error(), c.expected) << c.why;
    }
  }
}

TEST_F(InspectArchive, FolderIsGoneEvenWhenUnpackedWithoutPermissions) {
  std::string archive = gzip_of([](RawTar& tar) {
    bundle_files(tar);
    // The folder entries come after the file inside them, so the closed modes go to folders that
    // already hold something. Deleting a name needs write and search permission on its folder,
    // which modes 0 and 0500 do not both grant, so the clean-up has to open the folders first.
    tar.file("Tarnwick.app/Contents/Locked/inner/file", "x", 0);
    tar.directory("Tarnwick.app/Contents/Locked/inner/", 0);
    tar.directory("Tarnwick.app/Contents/Locked/", 0500);
  });
  auto result = inspect(archive);
  EXPECT_TRUE(result) << result.error();
}

TEST_F(InspectArchive, MissingTemporaryDirectoryIsReported) {
  setenv("TMPDIR", (root_.path() / "absent").c_str(), 1);
  auto result = inspect_archive(gzip_of(bundle_files), inspection_);
  EXPECT_EQ(result ? std::string("accepted") : result.error(),
            "Cannot prepare updater inspection.");
}

TEST(UnpackArchive, WritesPermissionBitsAndTimesButNoSpecialBits) {
  support::TestFolder folder;
  RawTar tar;
  // 04755, 02644 and 01777 carry the set-user-ID, set-group-ID and sticky bits; the expected modes
  // are their low nine bits. 0777 on the folder also shows that the process's umask does not cut
  // the modes, as 022 would leave 0755.
  tar.directory("Tarnwick.app/", 0750).file("Tarnwick.app/run", "#!", 04755);
  tar.file("Tarnwick.app/shared", "x", 02644).directory("Tarnwick.app/tmp/", 01777);
  ASSERT_TRUE(unpack_archive(tar.end().gzip(), folder.path()));
  const std::pair<const char*, unsigned> modes[] = {{"Tarnwick.app", 0750},
                                                    {"Tarnwick.app/run", 0755},
                                                    {"Tarnwick.app/shared", 0644},
                                                    {"Tarnwick.app/tmp", 0777}};
  for (const auto& [name, mode] : modes) {
    struct stat status {};
    ASSERT_EQ(::stat((folder.path() / name).c_str(), &status), 0) << name;
    // The mask 07777 keeps the three special bits in the comparison, so one left set would fail
    // it.
    EXPECT_EQ(status.st_mode & 07777, mode) << name;
    // Tarnwick.app has the first entry, and making the later entries inside it changes a folder's
    // time, so its recorded time must be set after them.
    EXPECT_EQ(status.st_mtime, 1'700'000'000) << name;
  }
}

TEST(UnpackArchive, WritesAUtf8NameAsItIs) {
  support::TestFolder folder;
  RawTar tar;
  tar.extended('x', {{"path", "Tarnwick.app/Resources/Caf\u00e9.txt"}}).file("ignored", "x");
  ASSERT_TRUE(unpack_archive(tar.end().gzip(), folder.path()));
  EXPECT_TRUE(fs::exists(folder.path() / "Tarnwick.app/Resources/Caf\u00e9.txt"));
}

TEST(UnpackArchive, RefusedEntryLeavesNothingOfItselfBehind) {
  support::TestFolder folder;
  RawTar tar;
  // Entries are written as they are read and earlier ones are not taken back on a refusal: `first`
  // stays, `after` is not reached. Clearing up is the caller's part, which inspect_archive does by
  // removing its folder.
  tar.file("Tarnwick.app/first", "kept until the caller removes it");
  tar.entry("Tarnwick.app/fifo", '6');
  tar.file("Tarnwick.app/after", "never reached");
  auto result = unpack_archive(tar.end().gzip(), folder.path());
  EXPECT_EQ(result ? std::string("accepted") : result.error(),
            "Updater links and special files are refused.");
  EXPECT_TRUE(fs::exists(folder.path() / "Tarnwick.app/first"));
  // symlink_status does not follow links, so even a link with no target would count as something
  // left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "Tarnwick.app/fifo")));
  EXPECT_FALSE(fs::exists(folder.path() / "Tarnwick.app/after"));
}

TEST(UnpackArchive, NeverWritesThroughALinkInTheFolder) {
  // The folder the installation unpacks into may hold what an earlier step left there.
  support::TestFolder folder;
  fs::create_directories(folder.path() / "into/elsewhere");
  // The link's target, into/elsewhere, lies inside the folder being unpacked into, so the refusal
  // does not depend on the link leading outside.
  fs::create_directory_symlink("elsewhere", folder.path() / "into/Tarnwick.app");
  fs::create_directory_symlink("into", folder.path() / "link-to-into");
  RawTar tar;
  tar.file("Tarnwick.app/Contents/Info.plist", kInfo);
  auto result = unpack_archive(tar.end().gzip(), folder.path() / "link-to-into");
  EXPECT_EQ(result ? std::string("accepted") : result.error(), "Updater path escaped inspection.");
  EXPECT_TRUE(fs::is_empty(folder.path() / "into/elsewhere"));
}

TEST(RemoveUnpackedTree, RemovesLinksButNotWhatTheyPointAt) {
  support::TestFolder folder;
  fs::create_directories(folder.path() / "outside");
  std::ofstream(folder.path() / "outside/kept") << "x";
  fs::create_directories(folder.path() / "tree/closed/inner");
  std::ofstream(folder.path() / "tree/closed/inner/file") << "x";
  fs::create_directory_symlink("../outside", folder.path() / "tree/link");
  // The inner folder first: once "closed" has lost search permission, "inner" can no longer be
  // reached to change it. Read permission alone on "closed" allows listing its names but not
  // entering it, so the removal must restore permissions from the top down.
  fs::permissions(folder.path() / "tree/closed/inner", fs::perms::none);
  fs::permissions(folder.path() / "tree/closed", fs::perms::owner_read);
  remove_unpacked_tree(folder.path() / "tree");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "tree")));
  EXPECT_TRUE(fs::exists(folder.path() / "outside/kept"));
}

}  // namespace
}  // namespace tarnwick::updater
