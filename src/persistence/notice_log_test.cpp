/*
 * Checks the notice log through its file: what a claim answers, and the exact text left on disk
 * afterwards. Most cases write a log by hand or make a first claim, then claim again to see
 * whether the earlier keys were remembered.
 */
#include "src/persistence/notice_log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
// Spelled out instead of taken from the header, so a changed file name makes these tests fail.
constexpr std::string_view kLog = "degradation-notices.json";

TEST(NoticeLogTest, AKeyIsClaimedOnceAndKeptInAscendingOrder) {
  TestDataDir data;
  const std::string settings = file_unreadable_notice_key("settings.json");
  EXPECT_EQ(settings, "FileUnreadable:settings.json");

  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), settings));
  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "FileUnreadable:aliases.json"));
  const std::string written = data.read(kLog);
  // The settings key was claimed first but is listed second, because the keys are sorted before
  // writing.
  EXPECT_EQ(written, R"({"schemaVersion":1,"announced":["FileUnreadable:aliases.json",)"
                     R"("FileUnreadable:settings.json"]})");

  EXPECT_FALSE(notice_log::claim_announcement(data.dir(), settings));
  EXPECT_EQ(data.read(kLog), written);
}

TEST(NoticeLogTest, AnUnusableLogCountsAsEmpty) {
  // In order: an unsupported version, no version, text where a list belongs, and a missing closing
  // brace.
  const std::string cases[] = {
      R"({"schemaVersion":2,"announced":["FileUnreadable:old.json"]})",
      R"({"announced":["FileUnreadable:old.json"]})",
      R"({"schemaVersion":1,"announced":"FileUnreadable:old.json"})",
      R"({"schemaVersion":1,"announced":["FileUnreadable:old.json"])",
  };
  for (const std::string& log : cases) {
    TestDataDir data;
    data.write(kLog, log);
    EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "FileUnreadable:new.json")) << log;
    // The old key is gone, since a log that counts as empty is replaced and not added to.
    EXPECT_EQ(data.read(kLog), R"({"schemaVersion":1,"announced":["FileUnreadable:new.json"]})")
        << log;
  }
}

TEST(NoticeLogTest, UnknownKeysAreIgnoredAndNotWrittenBack) {
  TestDataDir data;
  data.write(kLog, R"({"extra":true,"announced":["b"],"schemaVersion":1})");
  // "b" is found despite the extra key; this refused claim writes nothing, so it is the claim of
  // "a" that drops "extra".
  EXPECT_FALSE(notice_log::claim_announcement(data.dir(), "b"));
  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "a"));
  EXPECT_EQ(data.read(kLog), R"({"schemaVersion":1,"announced":["a","b"]})");
}

// A link planted at the log's path is never written through; the claim still answers.
TEST(NoticeLogTest, APlantedLinkIsNotFollowed) {
  TestDataDir data;
  const auto victim = data.root() / "victim.txt";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, data.file(kLog));
  // The link's target is not valid JSON, so even if it were read the log would count as empty and
  // the claim would succeed.
  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "a"));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST(NoticeLogTest, ClearingForgetsEveryAnnouncement) {
  TestDataDir data;
  notice_log::clear_announcements(data.dir());  // nothing to clear
  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "a"));
  notice_log::clear_announcements(data.dir());
  EXPECT_FALSE(data.exists(kLog));
  EXPECT_TRUE(notice_log::claim_announcement(data.dir(), "a"));
}

}  // namespace
}  // namespace tarnwick::persistence
