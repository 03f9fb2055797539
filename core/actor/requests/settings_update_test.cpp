/*
 * Checks how a settings save is merged, published and handed to the store, and how the two session
 * lookups differ. The save tests pass the same incoming record with or without a list of keys,
 * then compare the snapshot, the revision and the store jobs. The lookup tests fill the rows by
 * hand, without a scan.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

struct SettingsUpdateTest : ::testing::Test, CoreStateFixture {
  // Mixes two fields that a save may change with three that update_settings puts back to their
  // current values.
  Settings incoming() {
    Settings settings;
    settings.sort_recent_first = false;
    settings.vim_mode = true;
    settings.retention_days = *RetentionDays::of(30);
    settings.remote_hosts = {RemoteHostConfig{}};
    settings.first_use_notices_shown = {"%1#1"};
    return settings;
  }
};

TEST_F(SettingsUpdateTest, OnlyTheNamedKeysChangeAndTheSaveCarriesTheResult) {
  const std::vector<std::string> keys = {"vimMode"};
  auto dispatch = state.update_settings(incoming(), keys, {}, *ports.scan, cell);
  EXPECT_EQ(dispatch, (PortDispatch{PortDispatch::Queued{0, 1}}));
  EXPECT_TRUE(state.snapshot.settings.vim_mode);
  // The incoming record says false, so true proves that the field not named was left alone.
  EXPECT_TRUE(state.snapshot.settings.sort_recent_first);
  EXPECT_EQ(published_revision(), 1u);
  auto jobs = take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].request, PersistRequest(persist::SaveSettings{state.snapshot.settings}));
}

TEST_F(SettingsUpdateTest, AWholeRecordKeepsWhatChangesOnlyThroughItsOwnRequests) {
  // This has to be a copy: the update replaces snapshot.settings in place, and a reference would
  // compare the new record with itself.
  const Settings before = state.snapshot.settings;
  state.update_settings(incoming(), std::nullopt, {}, *ports.scan, cell);
  const Settings& after = state.snapshot.settings;
  EXPECT_FALSE(after.sort_recent_first);
  EXPECT_TRUE(after.vim_mode);
  EXPECT_EQ(after.retention_days, before.retention_days);
  EXPECT_EQ(after.remote_hosts, before.remote_hosts);
  EXPECT_EQ(after.first_use_notices_shown, before.first_use_notices_shown);
  EXPECT_EQ(after.prompt_library, before.prompt_library);
}

TEST_F(SettingsUpdateTest, ASaveThatCannotBeQueuedStaysInEffectAndPublishesTheEntry) {
  fill_store_queue();
  const std::vector<std::string> keys = {"vimMode"};
  auto dispatch = state.update_settings(incoming(), keys, {}, *ports.scan, cell);
  EXPECT_EQ(dispatch, (PortDispatch{PortDispatch::QueueFull{}}));
  EXPECT_TRUE(state.snapshot.settings.vim_mode);
  // Revision 1 carries the new setting and revision 2 the health entry, against a single revision
  // when the save is queued.
  EXPECT_EQ(published_revision(), 2u);
  EXPECT_EQ(cell.read().value->health.size(), 1u);
}

TEST_F(SettingsUpdateTest, TurningUpdateChecksOffRemovesTheOfferToast) {
  state.update_policy.configure(true);
  state.update_policy.state = updater::Offer{"3.0.0"};
  state.publish(cell);
  // Publishing turned the offer set above into a toast; without this check the test could pass
  // with nothing to remove.
  ASSERT_EQ(state.snapshot.toasts.size(), 1u);
  Settings off = state.snapshot.settings;
  off.automatic_update_checks = false;
  const std::vector<std::string> keys = {"automaticUpdateChecks"};
  state.update_settings(off, keys, {}, *ports.scan, cell);
  EXPECT_TRUE(state.snapshot.toasts.empty());
}

TEST_F(SettingsUpdateTest, ASessionRowIsFoundOnlyUnderItsWholeKey) {
  SessionEntry row;
  row.key = SessionKey{Transport::Tmux, "%3", 2};
  state.snapshot.sessions = {row};
  EXPECT_EQ(state.listed_session_entry(row.key), row);
  // Each miss differs from the listed key in one part: here the generation, 1 instead of 2, and
  // below the transport.
  EXPECT_EQ(state.listed_session_entry(SessionKey{Transport::Tmux, "%3", 1}), std::nullopt);
  EXPECT_EQ(state.listed_session_entry(SessionKey{Transport::SshTmux, "%3", 2}), std::nullopt);
}

TEST_F(SettingsUpdateTest, TheCoresOwnLookupFindsARegisteredSessionByIdAlone) {
  // The tmux pane runs in an iTerm2 session: one listed row stands for both.
  SessionEntry pane;
  pane.key = SessionKey{Transport::Tmux, "tmux:default:%3", 2};
  pane.title = "pane";
  SessionEntry tab;
  tab.key = SessionKey{Transport::Iterm2, "iterm2:w1t1p1", 1};
  tab.auxiliary_transports = {Transport::Tmux};
  // Both sessions are registered but only the tab is listed, so the two lookups must disagree
  // about the pane.
  state.registered_views = {tab, pane};
  state.snapshot.sessions = {tab};

  EXPECT_EQ(state.session_entry(pane.key), pane);
  // Generation 1 still finds the row of generation 2. Code that must not accept an outdated key
  // needs listed_session_entry instead.
  EXPECT_EQ(state.session_entry(SessionKey{Transport::Tmux, "tmux:default:%3", 1}), pane);
  EXPECT_EQ(state.session_entry(SessionKey{Transport::Tmux, "tmux:default:%4", 2}), std::nullopt);
  EXPECT_EQ(state.listed_session_entry(pane.key), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::core
