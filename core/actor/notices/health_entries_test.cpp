/*
 * Checks the sentences of storage and platform problems, and what the core state does with them:
 * the health entry it adds, the toast it shows and the revision it publishes. Some tests call the
 * message functions directly with tables of cases. The others push a problem into the fixture's
 * state and read the snapshot back, which also covers rules that the sentences alone don't show,
 * such as which toast stays and how entries are numbered.
 */
#include "core/actor/notices/health_entries.hpp"

#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

const ToastAction kDismissAction = ToastAction::for_kind({ToastActionKind::DismissToast{}});

// GoogleTest builds a new fixture object for each test, so each one starts from its own state, and
// checks on ids, toasts and revisions do not depend on test order.
struct HealthEntriesTest : ::testing::Test, CoreStateFixture {};

TEST_F(HealthEntriesTest, EachKindRaisesItsToastOrNone) {
  // No priority means that the kind must raise no toast at all.
  struct Case {
    HealthKind kind;
    std::optional<std::uint8_t> priority;
  };
  const Case cases[] = {
      {HealthKind::UpdaterFailed, std::nullopt},
      {HealthKind::StorageRunMarkerUnavailable, std::nullopt},
      {HealthKind::TransportSocketTimeout, std::nullopt},
      {HealthKind::TelemetrySendFailed, std::nullopt},
      {HealthKind::StorageFileCorrupt, 2},
      {HealthKind::StorageWriteFailed, 2},
      {HealthKind::StorageRetentionNormalized, 2},
      {HealthKind::ShortcutUnavailable, 2},
      {HealthKind::CaptureFailed, 0},
  };
  for (const auto& c : cases) {
    HealthEntry entry;
    entry.kind = c.kind;
    entry.message = "what";
    entry.user_action = "do";
    auto toast = health_entry_toast(entry);
    // Compares presence first and ends the test on a mismatch, so the lines below never read an
    // empty optional.
    ASSERT_EQ(toast.has_value(), c.priority.has_value()) << json_name(c.kind);
    if (toast) {
      EXPECT_EQ(toast->priority, *c.priority);
      EXPECT_EQ(toast->outcome, ToastOutcome::Failure);
      EXPECT_EQ(toast->message, "what");
      EXPECT_EQ(toast->user_action, "do");
    }
  }
}

TEST_F(HealthEntriesTest, StorageDegradationSentencesAndFileNames) {
  state.push_storage_degradation({StorageDegradation::FileUnreadable{"settings.json"}});
  state.push_storage_degradation({StorageDegradation::RunMarkerUnavailable{}});
  ASSERT_EQ(state.snapshot.health.size(), 2u);
  // The references are taken after both pushes, because adding an entry may move the ones already
  // stored.
  const auto& unreadable = state.snapshot.health[0];
  EXPECT_EQ(unreadable.kind, HealthKind::StorageFileUnreadable);
  EXPECT_EQ(unreadable.file_name, "settings.json");
  EXPECT_EQ(unreadable.message,
            "Tarnwick could not read settings.json, so it started with default settings and left "
            "the file exactly as it is.");
  EXPECT_EQ(unreadable.user_action,
            "Tarnwick will not save over settings.json while it cannot be read, so nothing in it "
            "is lost. Check that the Tarnwick data folder is readable, then start Tarnwick "
            "again.");
  const auto& marker = state.snapshot.health[1];
  EXPECT_EQ(marker.kind, HealthKind::StorageRunMarkerUnavailable);
  EXPECT_FALSE(marker.file_name.has_value());
  // The unreadable file's toast stays: the run marker raises none.
  ASSERT_EQ(state.snapshot.toasts.size(), 1u);
  EXPECT_EQ(state.snapshot.toasts[0].message, unreadable.message);
  // Ids are handed out in the order of the pushes, also for an entry that raises no toast.
  EXPECT_EQ(state.snapshot.health[0].id + 1, state.snapshot.health[1].id);
}

TEST_F(HealthEntriesTest, ARecoveryOffersRevealInFinderThenDismiss) {
  // The size limit is left out and stays empty, as it matters only for corruption.
  state.push_storage_recovery(
      {StorageRecovery::Kind::NewerVersion, "aliases.json", "/data/aliases.json.bak"});
  const auto& entry = state.snapshot.health.at(0);
  EXPECT_EQ(entry.kind, HealthKind::StorageFileFromNewerVersion);
  EXPECT_EQ(entry.message,
            "aliases.json was written by a newer version of Tarnwick, so Tarnwick did not read it "
            "and started with default settings.");
  EXPECT_EQ(entry.backup_path, "/data/aliases.json.bak");
  const Toast& toast = state.snapshot.toasts.at(0);
  // Stops the test here if a button is missing, since the next lines index both. The reveal button
  // comes from the entry's backup path, and the dismiss button has to follow it.
  ASSERT_EQ(toast.actions.size(), 2u);
  EXPECT_EQ(toast.actions[0].label, "Reveal in Finder");
  EXPECT_EQ(toast.actions[1], kDismissAction);
}

// A set-aside document is named for what the user loses with it, and a file too large to
// read says so rather than calling it unreadable.
TEST(StorageRecoveryTest, SaysWhatStartedEmptyAndWhy) {
  using Kind = StorageRecovery::Kind;
  struct Case {
    StorageRecovery recovery;
    std::string message;
  };
  // Limits are given in bytes and shown in MiB: 24u << 20 is 25165824, which the message shifts
  // back to 24. One backup is called captures.json.1.bak to show that its path is printed as given
  // and not derived from the file name.
  const Case cases[] = {
      // Settings and the other small documents start from their defaults.
      {{Kind::Corruption, "settings.json", "/d/settings.json.bak"},
       "Tarnwick could not read settings.json, so it started with default settings."},
      // The history holds the user's Drops, not settings.
      {{Kind::Corruption, "history.json", "/d/history.json.bak"},
       "Tarnwick could not read history.json, so it started with no Recent Drops."},
      {{Kind::Corruption, "history.json", "/d/history.json.bak", 24u << 20},
       "Tarnwick did not read history.json because the file is larger than the 24 MiB it reads, "
       "so it started with no Recent Drops."},
      {{Kind::NewerVersion, "history.json", "/d/history.json.bak"},
       "history.json was written by a newer version of Tarnwick, so Tarnwick did not read it and "
       "started with no Recent Drops."},
      // The capture index holds the captures that can be dropped again.
      {{Kind::Corruption, "captures.json", "/d/captures.json.1.bak", 96u << 20},
       "Tarnwick did not read captures.json because the file is larger than the 96 MiB it "
       "reads, so it started with an empty capture list."},
      {{Kind::Corruption, "aliases.json", "/d/aliases.json.bak", 16u << 20},
       "Tarnwick did not read aliases.json because the file is larger than the 16 MiB it reads, "
       "so it started with default settings."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.recovery.message(), c.message);
    // The advice depends only on the kind, so a file that was too large gets the same text as one
    // that could not be read.
    EXPECT_EQ(c.recovery.user_action(),
              "Your previous file was saved to " + c.recovery.backup +
                  (c.recovery.kind == Kind::Corruption
                       ? ". Reveal in Finder shows it, and you can open it to copy back any values "
                         "you want to keep."
                       : ". Reveal in Finder shows it. Update Tarnwick to use it again, or open "
                         "the backup to copy values across."));
  }
  // A file left in place uses the same "started with" wording as one that was set aside.
  EXPECT_EQ(StorageDegradation{StorageDegradation::FileUnreadable{"history.json"}}.message(),
            "Tarnwick could not read history.json, so it started with no Recent Drops and left "
            "the file exactly as it is.");
}

TEST_F(HealthEntriesTest, ACaptureFailureReplacesAnyToastAndTelemetryRaisesNone) {
  // Raises a toast of priority 2, which the capture failure with priority 0 then replaces.
  state.push_storage_degradation({StorageDegradation::Unavailable{}});
  state.push_platform_degradation({PlatformDegradation::Kind::Capture, "capture broke", "retry"});
  EXPECT_EQ(state.snapshot.toasts.at(0).message, "capture broke");
  // Telemetry only adds a health entry, so the toast for the capture failure has to stay.
  state.push_platform_degradation({PlatformDegradation::Kind::Telemetry, "upload broke", "-"});
  EXPECT_EQ(state.snapshot.toasts.at(0).message, "capture broke");
  EXPECT_EQ(state.snapshot.health.back().kind, HealthKind::TelemetrySendFailed);
}

TEST_F(HealthEntriesTest, OneUpdateProblemAtATimeCutByCharacters) {
  state.update_problem("first");
  // 590 plus 10 makes 600 characters. The cut at 512 falls among the first 590, so no "x" may be
  // left.
  const std::string long_text = std::string(590, 'a') + std::string(10, 'x');
  state.update_problem(long_text);
  // The second problem replaces the first instead of joining it, and its id of 1 shows that it
  // counts as a new entry and does not take over the old id.
  ASSERT_EQ(state.snapshot.health.size(), 1u);
  EXPECT_EQ(state.snapshot.health[0].id, 1u);
  EXPECT_EQ(state.snapshot.health[0].message, std::string(512, 'a'));
  EXPECT_EQ(state.snapshot.health[0].user_action,
            "Try the update again after the next check, or reinstall a retained signed build.");

  // Each "é" takes two bytes in UTF-8, so 512 characters are 1024 bytes. A cut at 512 bytes would
  // keep only 256 of them.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "é";
  state.update_problem(wide);
  EXPECT_EQ(support::scalar_count(state.snapshot.health[0].message), 512u);
  EXPECT_EQ(state.snapshot.health[0].message.size(), 1024u);
  EXPECT_TRUE(state.snapshot.toasts.empty());
}

TEST_F(HealthEntriesTest, DismissingAnEntryPublishesOnlyWhenOneWent) {
  state.push_storage_degradation({StorageDegradation::RunMarkerUnavailable{}});
  // Copied as a value, because the entry itself is gone after the dismissal.
  const auto id = state.snapshot.health[0].id;
  // No entry has this id, so the call reports false and the published revision stays at 0. Only
  // the dismissal that removes an entry raises it, by exactly one.
  EXPECT_FALSE(state.dismiss_health_entry(id + 1, cell));
  EXPECT_EQ(published_revision(), 0u);
  EXPECT_TRUE(state.dismiss_health_entry(id, cell));
  EXPECT_TRUE(state.snapshot.health.empty());
  EXPECT_EQ(published_revision(), 1u);
}

}  // namespace
}  // namespace tarnwick::core
