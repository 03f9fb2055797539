// The start-up storage notices over the in-memory shell's notification record and a
// real notice log in a temporary data folder.
#include "src/shell/recovery_notification.hpp"

#include <gtest/gtest.h>

#include "platform/window_shell/fake_app_handle.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell::recovery_notification {
namespace {

namespace ws = platform::window_shell;
using core::StorageDegradation;

// FileUnreadable is the kind that has to claim a key in the notice log, so the tests about
// repeated starts use it.
const StorageDegradation kHistoryUnreadable{StorageDegradation::FileUnreadable{"history.json"}};

// Plays one start. The app is new at each call, so its record holds the notices of this start
// alone, while the notice log in dir outlives the call. Two calls with the same dir therefore
// stand for two starts of the program.
std::vector<std::string> titles_of_a_start(const persistence::DomainDir* dir,
                                           std::vector<core::StorageRecovery> recoveries,
                                           std::vector<StorageDegradation> degradations) {
  ws::FakeAppHandle app;
  announce_at_start(app, dir, recoveries, degradations);
  std::vector<std::string> titles;
  for (const auto& notice : app.notifications()) titles.push_back(notice.title);
  return titles;
}

TEST(RecoveryNotificationTest, RendersEachConditionWithItsTitleAndBothSentences) {
  struct Case {
    std::optional<StorageNotice> notice;
    // None when the condition must not render a notice at all.
    std::optional<std::string> title;
  };
  const core::StorageRecovery newer{core::StorageRecovery::Kind::NewerVersion, "settings.json",
                                    "/d/settings.json.bak"};
  const core::StorageRecovery corrupt{core::StorageRecovery::Kind::Corruption, "aliases.json",
                                      "/d/aliases.json.bak"};
  const Case cases[] = {
      {render_recovery(newer), "settings.json was written by a newer Tarnwick"},
      {render_recovery(corrupt), "Tarnwick could not read aliases.json"},
      {render_degradation(kHistoryUnreadable), "Tarnwick could not open history.json"},
      {render_degradation(StorageDegradation{StorageDegradation::Unavailable{}}),
       "Tarnwick cannot save anything this session"},
      {render_degradation(
           StorageDegradation{StorageDegradation::RetentionNormalized{"settings.json"}}),
       "Tarnwick corrected capture retention"},
      // The run marker's trouble is never announced.
      {render_degradation(StorageDegradation{StorageDegradation::RunMarkerUnavailable{}}),
       std::nullopt},
  };
  for (const Case& row : cases) {
    // Both must be present or both absent; this has to hold before the title is dereferenced
    // below.
    ASSERT_EQ(row.notice.has_value(), row.title.has_value());
    if (row.notice) {
      EXPECT_EQ(row.notice->title, *row.title);
    }
  }
  // The expected body is built from the same two functions the renderer uses, so a new wording
  // passes while a change in how the sentences are joined does not.
  EXPECT_EQ(render_recovery(newer).body, newer.message() + " " + newer.user_action());
  // The user has to learn where the old file went, so the backup path must appear in the body.
  EXPECT_NE(render_recovery(newer).body.find("/d/settings.json.bak"), std::string::npos);
}

// An unreadable file is announced once; a start that reads every document clears the
// log, so the next unreadable start announces it again.
TEST(RecoveryNotificationTest, AnUnreadableFileIsAnnouncedOnceUntilAStartReadsIt) {
  support::TestFolder root;
  auto dir = persistence::DomainDir::open(root.path());
  ASSERT_TRUE(dir);
  const std::vector<std::string> announced = {"Tarnwick could not open history.json"};
  // The first start claims the key for history.json and shows the notice.
  EXPECT_EQ(titles_of_a_start(dir->get(), {}, {kHistoryUnreadable}), announced);
  // The key is still in the log, so the same trouble stays silent.
  EXPECT_TRUE(titles_of_a_start(dir->get(), {}, {kHistoryUnreadable}).empty());
  // No degradation at all: nothing is shown, but this start clears the log.
  EXPECT_TRUE(titles_of_a_start(dir->get(), {}, {}).empty());
  // With the log cleared the key can be claimed again.
  EXPECT_EQ(titles_of_a_start(dir->get(), {}, {kHistoryUnreadable}), announced);
}

// Without a data folder there is no log to claim in: shown at every start.
TEST(RecoveryNotificationTest, WithoutADataFolderEveryDegradationIsShown) {
  const StorageDegradation unavailable{StorageDegradation::Unavailable{}};
  // Two starts, because a notice shown only once would still pass the first.
  for (int start = 0; start < 2; ++start) {
    // The null folder means that no claim is tried and no log is cleared.
    EXPECT_EQ(titles_of_a_start(nullptr, {}, {unavailable}),
              std::vector<std::string>{"Tarnwick cannot save anything this session"});
  }
}

// Recoveries first, then the document degradations, then the retention correction.
TEST(RecoveryNotificationTest, AnnouncesInOrder) {
  support::TestFolder root;
  auto dir = persistence::DomainDir::open(root.path());
  ASSERT_TRUE(dir);
  const std::vector<std::string> expected = {"Tarnwick could not read last-target.json",
                                             "Tarnwick could not open history.json",
                                             "Tarnwick corrected capture retention"};
  // The retention correction is passed in ahead of the unreadable file, so the expected order
  // cannot come from the order of the input.
  EXPECT_EQ(
      titles_of_a_start(
          dir->get(),
          {core::StorageRecovery{core::StorageRecovery::Kind::Corruption, "last-target.json", "b"}},
          {StorageDegradation{StorageDegradation::RetentionNormalized{"settings.json"}},
           kHistoryUnreadable}),
      expected);
}

// deliver() returns nothing, so a failed notification can be seen only on standard error. The
// sender set here fails each time with a fixed text, which must turn up in that line.
TEST(RecoveryNotificationTest, AFailedDeliveryIsLogged) {
  ws::FakeAppHandle app;
  app.set_notification_sender([](const ws::Notification&) -> ws::ShellResult {
    return support::unexpected(std::string("notify-send is not on PATH"));
  });
  ::testing::internal::CaptureStderr();
  deliver(app, StorageNotice{"t", "b"});
  // The program name in front and the line break at the end are not part of the text deliver()
  // passes on; support::diag adds them.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: could not show a storage notification: notify-send is not on PATH\n");
}

}  // namespace
}  // namespace tarnwick::shell::recovery_notification
