/*
 * Feeds hand-built scan results into a session registry and checks the health entries, scan
 * records and user texts that come out. Small builders make a scan from per-socket outcomes, and a
 * fixture applies it together with a running id counter. The tests then read the registry's health
 * back through that fixture. Epochs rise from 1 for each transport, and several expectations
 * depend on the scans applied before, so the order of the apply calls matters. The wording test
 * skips the registry and composes texts straight from a key and a detail.
 */
#include "core/model/registry/transport_health.hpp"

#include <gtest/gtest.h>

#include "core/model/registry/session_registry.hpp"

namespace tarnwick::core {
namespace {

constexpr const char* kDefault = "/tmp/tmux-1000/default";
constexpr const char* kWork = "/tmp/tmux-1000/work";

// What the detail means depends on the result: error text for Failed, a version number for
// Unreadable. The flag makes a difference to the tests only together with Skipped, where it
// decides whether a forced-on transport counts as absent.
SocketOutcome socket_outcome(std::string path, SocketResultKind result, std::string detail = {},
                             bool flagged = false) {
  return SocketOutcome{SocketRef::from_path(path), result, std::move(detail), flagged};
}

// Each scan built here lists no sessions, since these tests look only at the health side. A
// failure stands for the whole transport, while the outcomes speak for single sockets.
ScanResult scan(Transport transport, ScanEpoch epoch, std::vector<SocketOutcome> outcomes,
                std::optional<ScanFailure> failure = std::nullopt) {
  ScanResult result;
  result.transport = transport;
  result.epoch = epoch;
  result.sessions = std::vector<SessionFact>{};
  result.outcomes = std::move(outcomes);
  result.failure = failure;
  // The epoch is folded into the seconds, so a timestamp tells which scan it came from: epoch 1
  // gives 10:00:11. The seconds stay valid up to epoch 49, which gives 59.
  result.observed_at = "2026-03-01T10:00:" + std::to_string(10 + epoch) + ".000+01:00";
  return result;
}

// Builds the key that the wording tests pass to compose. With no socket, the expected messages
// name the transport alone, without an "at" and a path.
ObservationKey at(std::optional<std::string> socket, Transport transport, HealthKind kind) {
  ObservationKey key;
  key.socket = std::move(socket);
  key.transport = transport;
  key.kind = kind;
  return key;
}

// Keeps the registry and the id counter together, because the counter lives outside the registry
// and has to be carried from one call to the next.
struct HealthRegistry {
  SessionRegistry registry;
  std::uint64_t next_health_id = 7;  // the core's other entries already took 1 to 6

  // A scan that the registry does not accept fails the test. ASSERT_TRUE returns from this helper
  // only, so the calling test still runs on to its next line.
  void apply(ScanResult result, TransportActivation activation = TransportActivation::Auto) {
    ASSERT_TRUE(registry.apply_scan_under(std::move(result), activation, next_health_id));
  }
  // Returns a copy of the entries, so a vector taken before a later scan does not change with it.
  std::vector<HealthEntry> entries() const { return registry.health().entries(); }
};

// Follows one socket through answer, timeout, timeout, answer, timeout. The first timeout takes id
// 7, the repeat keeps it, the answer removes the entry, and the last timeout takes 8, which leaves
// the counter at 9.
TEST(TransportHealth, AStandingProblemKeepsItsIdAndAReturningOneGetsANewId) {
  HealthRegistry r;
  // This answer raises no entry, but its time, 10:00:11, is what the timeout in the next scan must
  // report as the last success.
  r.apply(scan(Transport::Tmux, 1, {socket_outcome(kDefault, SocketResultKind::Listed)}));
  r.apply(scan(Transport::Tmux, 2, {socket_outcome(kDefault, SocketResultKind::TimedOut)}));
  ASSERT_EQ(r.entries().size(), 1u);
  // Copied by value, because entries() returns a temporary that is gone at the end of the
  // statement.
  const HealthEntry first = r.entries()[0];
  EXPECT_EQ(first.id, 7u);
  EXPECT_EQ(first.kind, HealthKind::TransportSocketTimeout);
  EXPECT_EQ(first.message,
            "The tmux server at /tmp/tmux-1000/default did not answer in time, so its sessions are "
            "missing from the list.");
  EXPECT_EQ(first.transport, Transport::Tmux);
  // The last time that socket answered.
  EXPECT_EQ(first.last_success_at, "2026-03-01T10:00:11.000+01:00");

  // The doubled and trailing slashes must lead to the same socket as the plain path. Otherwise the
  // timeout would count as a new problem and take id 8.
  r.apply(scan(Transport::Tmux, 3,
               {socket_outcome("/tmp/tmux-1000//default/", SocketResultKind::TimedOut)}));
  ASSERT_EQ(r.entries().size(), 1u);
  EXPECT_EQ(r.entries()[0].id, 7u);

  r.apply(scan(Transport::Tmux, 4, {socket_outcome(kDefault, SocketResultKind::Listed)}));
  EXPECT_TRUE(r.entries().empty());
  r.apply(scan(Transport::Tmux, 5, {socket_outcome(kDefault, SocketResultKind::TimedOut)}));
  ASSERT_EQ(r.entries().size(), 1u);
  EXPECT_EQ(r.entries()[0].id, 8u);
  EXPECT_EQ(r.next_health_id, 9u);

  // A socket that never answered has no last-success time.
  r.apply(scan(Transport::Tmux, 6, {socket_outcome(kWork, SocketResultKind::TimedOut)}));
  // The last entry has to be the work socket's. The default socket answered in epoch 4, so a time
  // here would mean that the success of one socket had leaked into another.
  EXPECT_EQ(r.entries().back().last_success_at, std::nullopt);
}

// Maps the outcomes of a first scan to the standing it leaves. One timeout beside a listed socket
// is enough for Degraded, a missing server still counts as Complete, and a failure of the whole
// transport gives Unavailable with its cause.
TEST(TransportHealth, ScanRecords) {
  using State = ScanStanding::State;
  struct Case {
    const char* name;
    std::vector<SocketOutcome> outcomes;
    std::optional<ScanFailure> failure;
    // In this table only the Unavailable case names a cause; the Degraded one leaves it empty.
    ScanStanding standing;
  };
  const Case cases[] = {
      {"one socket timed out",
       {socket_outcome(kDefault, SocketResultKind::Listed),
        socket_outcome(kWork, SocketResultKind::TimedOut)},
       std::nullopt,
       {State::Degraded, std::nullopt}},
      {"both listed",
       {socket_outcome(kDefault, SocketResultKind::Listed),
        socket_outcome(kWork, SocketResultKind::Listed)},
       std::nullopt,
       {State::Complete, std::nullopt}},
      {"no server is not a problem",
       {socket_outcome(kDefault, SocketResultKind::NoServer)},
       std::nullopt,
       {State::Complete, std::nullopt}},
      {"executable missing",
       {},
       ScanFailure::ExecutableMissing,
       {State::Unavailable, StandingCause::ExecutableMissing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for each case makes its record the first one settled, which is why number 1
    // is expected every time.
    HealthRegistry r;
    r.apply(scan(Transport::Tmux, 1, c.outcomes, c.failure));
    EXPECT_EQ(r.registry.health().scan_record(Transport::Tmux), (ScanRecord{1, c.standing}));
  }

  HealthRegistry r;
  r.apply(scan(Transport::Tmux, 1, {}, ScanFailure::ExecutableMissing));
  ASSERT_EQ(r.entries().size(), 1u);
  EXPECT_EQ(r.entries()[0].message, "Tarnwick could not run tmux, so no tmux sessions are listed.");
  EXPECT_EQ(
      r.entries()[0].user_action,
      "Install tmux and make sure it is on PATH. Tarnwick picks it up on the next scan — there "
      "is nothing to restart.");
  // Each record takes the next standing number, across transports.
  r.apply(scan(Transport::Iterm2, 1, {}));
  // Both scans have epoch 1, so the 2 can only come from the sequence that the transports share:
  // tmux took 1, iTerm2 takes 2.
  EXPECT_EQ(r.registry.health().scan_record(Transport::Iterm2)->settled_seq, 2u);
  EXPECT_EQ(r.registry.standing_seq(), 2u);
}

// With ForcedOn, the absence entry appears when no outcome points to a server: no sockets, only
// NoServer, or an unflagged skip. One listed socket, a timeout or a flagged skip is enough to hold
// it back, and so is Auto, even with no sockets.
TEST(TransportHealth, ForcedOnAbsence) {
  struct Case {
    const char* name;
    Transport transport;
    TransportActivation activation;
    std::vector<SocketOutcome> outcomes;
    bool raised;
  };
  const auto on = TransportActivation::ForcedOn;
  const Case cases[] = {
      {"every socket without server",
       Transport::Tmux,
       on,
       {socket_outcome(kDefault, SocketResultKind::NoServer),
        socket_outcome(kWork, SocketResultKind::NoServer)},
       true},
      {"no socket at all", Transport::Tmux, on, {}, true},
      {"unflagged skip",
       Transport::Cmux,
       on,
       {socket_outcome(kDefault, SocketResultKind::Skipped)},
       true},
      {"one listed",
       Transport::Tmux,
       on,
       {socket_outcome(kDefault, SocketResultKind::NoServer),
        socket_outcome(kWork, SocketResultKind::Listed)},
       false},
      {"timed out",
       Transport::Tmux,
       on,
       {socket_outcome(kDefault, SocketResultKind::TimedOut)},
       false},
      {"flagged skip",
       Transport::Tmux,
       on,
       {socket_outcome(kDefault, SocketResultKind::Skipped, "", true)},
       false},
      {"auto", Transport::Tmux, TransportActivation::Auto, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HealthRegistry r;
    r.apply(scan(c.transport, 1, c.outcomes), c.activation);
    const auto entries = r.entries();
    // Looks for the kind instead of counting entries, because an outcome can raise an entry of its
    // own. The timeout case does, and there the absence entry must still not appear.
    const bool raised = std::any_of(entries.begin(), entries.end(), [](const HealthEntry& e) {
      return e.kind == HealthKind::TransportForcedOnAbsent;
    });
    EXPECT_EQ(raised, c.raised);
    // Holds in the raised cases too: absence is told through an entry and does not turn the
    // transport's standing into Unavailable.
    EXPECT_NE(r.registry.health().scan_record(c.transport)->standing.state,
              ScanStanding::State::Unavailable);
  }
}

// The iTerm2 failure comes first and takes id 7. The later tmux listing clears the tmux permission
// entry and must leave the iTerm2 one alone, even though both transports started at epoch 1.
TEST(TransportHealth, EachTransportRaisesIndependently) {
  HealthRegistry r;
  r.apply(scan(Transport::Iterm2, 1, {}, ScanFailure::ObservationUnavailable));
  r.apply(scan(Transport::Tmux, 1, {socket_outcome(kDefault, SocketResultKind::PermissionDenied)}));
  r.apply(scan(Transport::Tmux, 2, {socket_outcome(kDefault, SocketResultKind::Listed)}));
  const auto entries = r.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, 7u);
  EXPECT_EQ(entries[0].message, "Tarnwick could not reach iTerm2.");
}

// Four outcomes give three entries, because the two failures on the work socket are one problem,
// and the later detail, "broken pipe", is the one shown. The entries do not follow the order of
// the outcomes: the work socket was given first but comes last, and the permission entry comes
// before the timeout.
TEST(TransportHealth, NewObservationsTakeIdsInTheirOrder) {
  HealthRegistry r;
  r.apply(scan(Transport::Tmux, 1,
               {socket_outcome(kWork, SocketResultKind::Failed, "connection refused"),
                socket_outcome(kDefault, SocketResultKind::TimedOut),
                socket_outcome(kDefault, SocketResultKind::PermissionDenied),
                socket_outcome(kWork, SocketResultKind::Failed, "broken pipe")},
               std::nullopt),
          TransportActivation::Auto);
  const auto entries = r.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, HealthKind::TransportSocketPermissionDenied);
  EXPECT_EQ(entries[1].kind, HealthKind::TransportSocketTimeout);
  EXPECT_EQ(entries[2].message,
            "Tarnwick could not reach the tmux server at /tmp/tmux-1000/work: broken pipe.");
}

// A server whose pane rows could not be read is told with the version it reported, and the
// sessions it did list stay; a later scan that reads it retires the entry.
TEST(TransportHealth, AServerThatAnsweredUnreadablyIsToldWithItsVersion) {
  HealthRegistry r;
  // The detail "3.9" ends up in the message as "(tmux 3.9)".
  r.apply(scan(Transport::Tmux, 1, {socket_outcome(kWork, SocketResultKind::Unreadable, "3.9")}));
  auto entries = r.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, HealthKind::TransportSocketUnreadable);
  EXPECT_EQ(entries[0].message,
            "The tmux server at /tmp/tmux-1000/work (tmux 3.9) answered with panes Tarnwick "
            "could not read, so those panes are missing from the list.");
  EXPECT_EQ(entries[0].user_action,
            "Tarnwick asks that server again at its next scans. Every session it could read, and "
            "every session on every other socket, is still listed.");
  // The server did answer, so the transport is Degraded and not Unavailable.
  EXPECT_EQ(r.registry.health().scan_record(Transport::Tmux)->standing.state,
            ScanStanding::State::Degraded);
  // With an empty detail the whole parenthesis goes, so that no "(tmux )" is left behind.
  EXPECT_EQ(compose(at("/s", Transport::Tmux, HealthKind::TransportSocketUnreadable), "").message,
            "The tmux server at /s answered with panes Tarnwick could not read, so those panes "
            "are missing from the list.");

  r.apply(scan(Transport::Tmux, 2, {socket_outcome(kWork, SocketResultKind::Listed)}));
  EXPECT_TRUE(r.entries().empty());
}

// Covers failures that are reported without any scan result. They draw ids from the same counter
// as scans, and they change the transport's standing as well as its entries.
TEST(TransportHealth, UnansweredScanRequest) {
  HealthRegistry r;
  r.apply(scan(Transport::Tmux, 1, {socket_outcome(kDefault, SocketResultKind::TimedOut)}));
  r.registry.observe_transport_failure(Transport::Ghostty, ScanFailure::GhosttyTargetMissing,
                                       r.next_health_id);
  r.registry.observe_transport_failure(Transport::Tmux, ScanFailure::AdapterUnresponsive,
                                       r.next_health_id);
  const auto entries = r.entries();
  // Three problems were reported but two entries remain: the unanswered request takes the place of
  // the tmux socket timeout from the earlier scan, and it stands after the Ghostty entry.
  ASSERT_EQ(entries.size(), 2u);
  // Without a detail, also for the Ghostty failures.
  EXPECT_EQ(entries[0].message, "Tarnwick could not inspect Ghostty's terminal list.");
  EXPECT_EQ(entries[1].message,
            "Tarnwick asked for a tmux scan and got no answer, so the tmux sessions listed here "
            "may be out of date.");
  EXPECT_EQ(r.registry.health().scan_record(Transport::Tmux)->standing,
            (ScanStanding{ScanStanding::State::Unavailable, StandingCause::AdapterUnresponsive}));

  // Retiring a transport drops its scan record and its entry together. The entry that is left
  // belongs to tmux.
  EXPECT_TRUE(r.registry.retire_transport(Transport::Ghostty));
  EXPECT_FALSE(r.registry.health().scan_record(Transport::Ghostty));
  EXPECT_EQ(r.entries().size(), 1u);
}

// Pins the exact texts for a key and an optional detail, so a change of wording has to be made
// here as well.
TEST(TransportHealth, Wording) {
  struct Case {
    ObservationKey key;
    std::optional<std::string> detail;
    std::string message;
    std::string user_action;
  };
  // Two iTerm2 cases expect this same action: whether a socket is known changes the message but
  // not the advice.
  const std::string iterm_keeps =
      "Tarnwick keeps checking that session and lists it again as soon as it answers. Sessions in "
      "every other terminal are still listed.";
  // Expected twice below: from compose with the path "/x" and the detail "ps failed", neither of
  // which may show up, and from compose_detect_only.
  const std::string detect_process =
      "Tarnwick could not read this Mac's list of running processes, so agents running in other "
      "terminals are missing from the list.";
  // A detail normally follows the message after a colon, but for Ghostty it is the whole message.
  // The byte FF cannot occur in UTF-8, so the text must hold the replacement character U+FFFD,
  // written as EF BF BD. The hex escapes end at the dot in ".sock"; a letter from a to f in its
  // place would be read as part of the escape.
  const Case cases[] = {
      {at("/run/it", Transport::Iterm2, HealthKind::TransportSocketPermissionDenied), std::nullopt,
       "Tarnwick is not allowed to talk to iTerm2 at /run/it, so any sessions there are missing "
       "from the list.",
       "Check iTerm2 Automation if those sessions are yours. Sessions in every other terminal are "
       "still listed."},
      {at("/run/it", Transport::Iterm2, HealthKind::TransportSocketUnreachable), "gone",
       "Tarnwick could not reach iTerm2 at /run/it: gone.", iterm_keeps},
      {at(std::nullopt, Transport::Iterm2, HealthKind::TransportSocketUnreachable), "gone",
       "Tarnwick could not reach iTerm2: gone.", iterm_keeps},
      {at(std::nullopt, Transport::Cmux, HealthKind::TransportSocketUnreachable), std::nullopt,
       "Tarnwick could not reach the cmux server.",
       "Tarnwick asks that socket again at its next scans and lists its sessions again once it "
       "answers in time. "
       "Every session on every other socket is still listed."},
      {at(std::string("/tmp/\xff.sock"), Transport::Cmux,
          HealthKind::TransportSocketPermissionDenied),
       std::nullopt,
       "Tarnwick is not allowed to read the cmux socket at /tmp/\xEF\xBF\xBD.sock, so any sessions "
       "behind it are missing from the list.",
       "Check that socket's permissions if the sessions behind it are yours. Every session on "
       "every other socket is still listed."},
      {at(std::nullopt, Transport::Ghostty, HealthKind::TransportSocketUnreachable),
       "Ghostty Automation use is not authorized.", "Ghostty Automation use is not authorized.",
       "Check Ghostty's running state, supported version and Automation status. Tarnwick checks "
       "again at the next scan; other terminals are unaffected."},
      {at(std::nullopt, Transport::AppleTerminal, HealthKind::TransportForcedOnAbsent),
       std::nullopt,
       "Tarnwick was asked to always scan Terminal.app, but could not find Terminal.app running, "
       "so no Terminal.app sessions are listed.",
       "Open Terminal.app and Tarnwick lists its sessions at the next scan."},
      {at(std::nullopt, Transport::SshTmux, HealthKind::TransportForcedOnAbsent), std::nullopt,
       "Tarnwick could not list tmux panes on your SSH hosts.",
       "Rescan, or check the host in Settings."},
      {at("/x", Transport::DetectOnly, HealthKind::TransportSocketUnreachable), "ps failed",
       detect_process,
       "Tarnwick checks again at the next scan. Sessions in every supported terminal are still "
       "listed."},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the expected message tells which one failed.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(compose(c.key, c.detail), (HealthWording{c.message, c.user_action}));
  }
  EXPECT_EQ(compose_detect_only(HealthKind::TransportExecutableMissing).message, detect_process);
}

// The list passed in already holds a stale tmux entry and an unrelated storage entry. The sync
// drops the first, keeps the second, and puts the registry's own entry, id 7, after it.
TEST(TransportHealth, SyncHealthReplacesOnlyTransportEntries) {
  HealthRegistry r;
  r.apply(scan(Transport::Tmux, 1, {socket_outcome(kDefault, SocketResultKind::TimedOut)}));
  std::vector<HealthEntry> health = {
      HealthEntry{3, HealthKind::TransportSocketTimeout, "old", "old", {}, {}, Transport::Tmux, {}},
      HealthEntry{5, HealthKind::StorageWriteFailed, "m", "a", "settings.json", {}, {}, {}},
  };
  EXPECT_TRUE(r.registry.sync_health(health));
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0].kind, HealthKind::StorageWriteFailed);
  EXPECT_EQ(health[1].id, 7u);
  // The list now matches the registry, so a second sync reports no change.
  EXPECT_FALSE(r.registry.sync_health(health));
}

}  // namespace
}  // namespace tarnwick::core
