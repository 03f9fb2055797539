/*
 * Checks the session registry by feeding it hand-built scans and comparing the returned diffs,
 * keys, judgements and refusals with exact values. Small builders make a pane fact, wrap facts in
 * a scan and hand it to a wrapper that owns the registry and the health-id counter. No registry is
 * shared between tests, so generations start at 1 in a new one and follow the order in which new
 * sessions appear in the scans. Epochs must rise per transport within a test, because an equal or
 * lower one is refused. Adding or reordering panes in a scan therefore shifts the generations that
 * later lines expect.
 */
#include "core/model/registry/session_registry.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

constexpr const char* kSocket = "/tmp/tmux-1000/default";
// Process id first, start time second. Panes built with this default count as served by one
// unchanged server, which is what lets their keys survive from scan to scan.
constexpr ServerInstanceId kServer{100, 1};

// Builds a pane whose fields are all filled, so a test overrides just the one it is about. The
// values are distinct on purpose: `$1`, `work` and `editor` show which field an answer was taken
// from.
SessionFact pane(std::string id, std::optional<ServerInstanceId> instance = kServer,
                 std::string tty = "/dev/pts/3", std::uint32_t pid = 500) {
  SessionFact fact;
  fact.instance = instance;
  fact.id = std::move(id);
  fact.tmux_session = "$1";
  fact.title = "work";
  fact.window_name = "editor";
  fact.current_command = "zsh";
  fact.cwd = "/home/dev";
  fact.socket = SocketRef::from_path(kSocket);
  fact.server_version = "3.3a";
  fact.tty = std::move(tty);
  fact.pid = pid;
  return fact;
}

SocketOutcome outcome(std::string path, SocketResultKind result, std::string detail = {},
                      bool flagged = false) {
  return SocketOutcome{SocketRef::from_path(path), result, std::move(detail), flagged};
}

// The last digit of the epoch becomes the seconds of the timestamp, so epoch 2 is observed at
// 10:00:02. Epochs ten apart would get the same time.
ScanResult scan_of(Transport transport, ScanEpoch epoch, ScanSessions sessions,
                   std::vector<SocketOutcome> outcomes = {}) {
  ScanResult scan;
  scan.transport = transport;
  scan.epoch = epoch;
  scan.sessions = std::move(sessions);
  scan.outcomes = std::move(outcomes);
  scan.observed_at = "2026-03-01T10:00:0" + std::to_string(epoch % 10) + ".000+01:00";
  return scan;
}

// Reports the default socket as listed, which a scan needs for the tmux clients of that socket to
// be kept.
ScanResult tmux_scan(ScanEpoch epoch, std::vector<SessionFact> panes) {
  return scan_of(Transport::Tmux, epoch, std::move(panes),
                 {outcome(kSocket, SocketResultKind::Listed)});
}

// Spells out the id the registry is expected to derive for a pane on the default socket, so `%1`
// becomes `tmux:default:%1`. The generation has to be worked out from the order of registration.
SessionKey tmux_key(std::string pane_id, std::uint64_t generation) {
  return SessionKey{Transport::Tmux, "tmux:default:" + pane_id, generation};
}

// A registry that applies scans with the core's shared health-id counter.
struct Registry {
  SessionRegistry registry;
  // Starts above zero and is passed by reference to each scan, as the counter belongs to the
  // caller and not to the registry.
  std::uint64_t next_health_id = 40;

  // For scans that must be accepted. A refusal fails the test but yields an empty diff, so the
  // error is never dereferenced; tests that expect a refusal call the registry directly.
  SessionDiff apply(ScanResult scan, TransportActivation activation = TransportActivation::Auto) {
    auto diff = registry.apply_scan_under(std::move(scan), activation, next_health_id);
    EXPECT_TRUE(diff.has_value());
    return diff ? *diff : SessionDiff{};
  }
};

TEST(SessionRegistry, KeysStayStableUntilTheServerRestarts) {
  Registry r;
  // `%2` comes first in the scan and takes generation 1, `%1` takes 2. The diff is ordered by id
  // instead, so `%1` with the higher generation is listed first.
  auto first = r.apply(tmux_scan(1, {pane("%2"), pane("%1")}));
  EXPECT_EQ(first.added, (std::vector<SessionKey>{tmux_key("%1", 2), tmux_key("%2", 1)}));
  EXPECT_TRUE(first.removed.empty());

  // The panes arrive in the opposite order, which shows that a retained key depends on the id and
  // server instance and not on the position in the scan.
  auto again = r.apply(tmux_scan(2, {pane("%1"), pane("%2")}));
  EXPECT_TRUE(again.added.empty());
  EXPECT_EQ(again.retained, (std::vector<SessionKey>{tmux_key("%1", 2), tmux_key("%2", 1)}));
  EXPECT_TRUE(again.changed.empty());

  // The server restarted: same pane ids, new start time.
  const ServerInstanceId restarted{100, 2};
  // One id can stand in both lists of a diff: `%1` is removed as generation 2 and added as
  // generation 3. Numbering goes on from the highest one given out, whichever id had it.
  auto after = r.apply(tmux_scan(3, {pane("%1", restarted), pane("%2", restarted)}));
  EXPECT_EQ(after.added, (std::vector<SessionKey>{tmux_key("%1", 3), tmux_key("%2", 4)}));
  EXPECT_EQ(after.removed, (std::vector<SessionKey>{tmux_key("%1", 2), tmux_key("%2", 1)}));
  EXPECT_TRUE(after.retained.empty());

  // The id is still registered, but under generation 3, so the refusal names both generations. An
  // id with no session at all gets the other message, checked below.
  auto refused = r.registry.resolve(tmux_key("%1", 2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The terminal session tmux:default:%1 was replaced by a new session reusing the same "
            "id (generation 2 is now 3). Select the session again from the refreshed list.");
  EXPECT_TRUE(r.registry.resolve(tmux_key("%1", 3)));

  auto gone = r.registry.resolve(tmux_key("%9", 3));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "The terminal session tmux:default:%9 is no longer available. It may have been closed "
            "— refresh the session list and try again.");
  // The same id under another transport is not the session either.
  EXPECT_FALSE(r.registry.resolve(SessionKey{Transport::Iterm2, "tmux:default:%1", 3}));
}

TEST(SessionRegistry, StaleScansChangeNothing) {
  Registry r;
  r.apply(tmux_scan(5, {pane("%1")}));
  const SessionRegistry before = r.registry;
  const std::uint64_t ids_before = r.next_health_id;

  // An equal epoch is as stale as a lower one. With 5 applied, both 5 and 4 are refused, and the
  // error reports 5 as the recorded epoch each time.
  for (ScanEpoch epoch : {ScanEpoch{5}, ScanEpoch{4}}) {
    // Empty, later in time and failed: if any part of this scan were applied, the sessions, the
    // last scan time, the health or the health-id counter would differ from the copies taken
    // above.
    auto scan = tmux_scan(epoch, {});
    scan.observed_at = "2026-03-01T11:00:00.000+01:00";
    scan.failure = ScanFailure::ExecutableMissing;
    auto stale =
        r.registry.apply_scan_under(std::move(scan), TransportActivation::Auto, r.next_health_id);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), (StaleScan{epoch, 5}));
  }
  EXPECT_EQ(r.registry.sessions(), before.sessions());
  EXPECT_EQ(r.registry.last_scan_at(), before.last_scan_at());
  EXPECT_EQ(r.registry.health(), before.health());
  EXPECT_EQ(r.next_health_id, ids_before);

  // Epochs are per transport.
  r.apply(scan_of(Transport::Iterm2, 1, std::vector<SessionFact>{}));
}

TEST(SessionRegistry, WhatContinuesASession) {
  struct Case {
    const char* name;
    std::optional<ServerInstanceId> before;
    std::optional<ServerInstanceId> after;
    bool continues;
  };
  // Both halves of the instance must match: {100, 1} to {100, 9} breaks on the second, {7, 1} to
  // {8, 1} on the first. Two absent instances do not count as equal, since nothing then shows that
  // it is the same server.
  const Case cases[] = {
      {"same instance", kServer, kServer, true},
      {"new start time", kServer, ServerInstanceId{100, 9}, false},
      {"reused pid", ServerInstanceId{7, 1}, ServerInstanceId{8, 1}, false},
      {"no instance either time", std::nullopt, std::nullopt, false},
      {"instance lost", kServer, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r;
    r.apply(tmux_scan(1, {pane("%1", c.before)}));
    auto diff = r.apply(tmux_scan(2, {pane("%1", c.after)}));
    EXPECT_EQ(diff.retained.size(), c.continues ? 1u : 0u);
    EXPECT_EQ(diff.added.size(), c.continues ? 0u : 1u);
    EXPECT_EQ(r.registry.sessions().at("tmux:default:%1").key.generation, c.continues ? 1u : 2u);
  }
}

TEST(SessionRegistry, RemotePanesContinueOnlyOnTheSameHostIdentity) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool continues;
  };
  // The server instance is the same in all these cases, so the host identity alone decides. A
  // missing identity on either side gives a new generation, even when it is missing both times.
  const Case cases[] = {
      {"same identity", "00ff00ff00ff00ff", "00ff00ff00ff00ff", true},
      {"host key changed", "00ff00ff00ff00ff", "1111222233334444", false},
      {"no identity", std::nullopt, std::nullopt, false},
      {"identity appeared", std::nullopt, "00ff00ff00ff00ff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r;
    auto remote = [&](std::optional<std::string> identity) {
      SessionFact fact = pane("%4");
      fact.socket = SocketRef::with_container_label("/remote/build-1", "build-1");
      return std::vector<RemoteSessionFact>{{fact, "build-1", std::move(identity)}};
    };
    r.apply(scan_of(Transport::SshTmux, 1, remote(c.before)));
    auto diff = r.apply(scan_of(Transport::SshTmux, 2, remote(c.after)));
    const auto& session = r.registry.sessions().at("sshTmux:build-1:%4");
    EXPECT_EQ(session.key.generation, c.continues ? 1u : 2u);
    EXPECT_EQ(diff.retained.size(), c.continues ? 1u : 0u);
    EXPECT_EQ(session.judgement.locality, Locality::RemoteShell);
  }
}

TEST(SessionRegistry, ChangeTestLeavesOutTheDeviceProcessAndTime) {
  Registry r;
  r.apply(tmux_scan(1, {pane("%1"), pane("%2")}));

  // Only the device and pid differ from the first scan, so the session is retained without being
  // listed as changed. The renamed pane beside it proves that a new title is reported.
  SessionFact moved = pane("%1", kServer, "/dev/pts/9", 777);
  SessionFact renamed = pane("%2");
  renamed.title = "review";
  auto diff = r.apply(tmux_scan(2, {moved, renamed}));
  EXPECT_EQ(diff.retained, (std::vector<SessionKey>{tmux_key("%1", 1), tmux_key("%2", 2)}));
  EXPECT_EQ(diff.changed, (std::vector<SessionKey>{tmux_key("%2", 2)}));
  // The continuing session still takes the new observation.
  EXPECT_EQ(r.registry.observed_identity("tmux:default:%1"),
            (PhysicalIdentity{"/dev/pts/9", 777u}));
  EXPECT_EQ(r.registry.sessions().at("tmux:default:%1").last_seen, "2026-03-01T10:00:02.000+01:00");

  // `renamed` is sent again with the title it already has, so `%2` is no longer a change and the
  // dead pane is the single entry.
  SessionFact dead = pane("%1", kServer, "/dev/pts/9", 777);
  dead.pane_dead = true;
  diff = r.apply(tmux_scan(3, {dead, renamed}));
  EXPECT_EQ(diff.changed, (std::vector<SessionKey>{tmux_key("%1", 1)}));
  EXPECT_EQ(r.registry.sessions().at("tmux:default:%1").judgement.status, AgentStatus::Offline);
}

TEST(SessionRegistry, DuplicateIdsAreMarkedAmbiguousUntilSeenOnce) {
  Registry r;
  SessionFact first = pane("%1", kServer, "/dev/pts/1");
  SessionFact second = pane("%1", kServer, "/dev/pts/2");
  // Two facts claim one id but make one session: the first in the scan is kept, as the device
  // shows, and one generation is used.
  auto diff = r.apply(tmux_scan(1, {first, second}));
  EXPECT_EQ(diff.added, (std::vector<SessionKey>{tmux_key("%1", 1)}));
  EXPECT_EQ(r.registry.observed_identity("tmux:default:%1")->tty, "/dev/pts/1");
  EXPECT_TRUE(r.registry.is_ambiguous(tmux_key("%1", 1)));

  // Another transport's scan leaves the mark alone.
  r.apply(scan_of(Transport::Iterm2, 1, std::vector<SessionFact>{}));
  EXPECT_TRUE(r.registry.is_ambiguous(tmux_key("%1", 1)));

  // The same server instance reports the id once, so the mark goes while the key keeps generation
  // 1.
  r.apply(tmux_scan(2, {first}));
  EXPECT_FALSE(r.registry.is_ambiguous(tmux_key("%1", 1)));
  EXPECT_TRUE(r.registry.ambiguous().empty());
}

TEST(SessionRegistry, FailedScanRemovesTheTransportsSessions) {
  Registry r;
  r.apply(tmux_scan(1, {pane("%1"), pane("%2")}));
  r.apply(scan_of(Transport::Iterm2, 1, std::vector<SessionFact>{pane("w0t0p0")}));
  // A failed scan carries no sessions, and its transport's old ones are dropped instead of being
  // kept as last seen. Sessions of iTerm2 are outside its reach.
  auto failed = scan_of(Transport::Tmux, 2, std::vector<SessionFact>{});
  failed.failure = ScanFailure::ExecutableMissing;
  auto diff = r.apply(std::move(failed));
  EXPECT_EQ(diff.removed, (std::vector<SessionKey>{tmux_key("%1", 1), tmux_key("%2", 2)}));
  ASSERT_EQ(r.registry.sessions().size(), 1u);
  EXPECT_EQ(r.registry.sessions().begin()->first, "iterm2:default:w0t0p0");
}

TEST(SessionRegistry, RetiringKeepsTheEpoch) {
  Registry r;
  r.apply(tmux_scan(4, {pane("%1")})
              .with_tmux_clients(
                  TmuxClientMap().with_socket(kSocket, {{"/dev/pts/3", "$1", "work", 10}})));
  EXPECT_TRUE(r.registry.retire_transport(Transport::Tmux));
  EXPECT_TRUE(r.registry.sessions().empty());
  EXPECT_FALSE(r.registry.tmux_clients());
  // The second call finds nothing visible left to clear and answers false.
  EXPECT_FALSE(r.registry.retire_transport(Transport::Tmux));
  EXPECT_FALSE(r.registry.apply_scan_under(tmux_scan(4, {pane("%1")}), TransportActivation::Auto,
                                           r.next_health_id));
  // Epoch 4 was refused even after retiring, and 5 is accepted. The pane gets generation 2
  // although the registry was empty, so a key held from before can't match the new session.
  auto diff = r.apply(tmux_scan(5, {pane("%1")}));
  EXPECT_EQ(diff.added, (std::vector<SessionKey>{tmux_key("%1", 2)}));
}

TEST(SessionRegistry, TmuxClientsKeepOnlyListedSockets) {
  Registry r;
  auto scan = tmux_scan(1, {pane("%1")});
  scan.outcomes.push_back(outcome("/tmp/tmux-1000/other", SocketResultKind::TimedOut));
  // The doubled and trailing slashes still lead to the same socket as `kSocket`. The other socket
  // timed out, so its clients are left out even though the scan supplied them.
  scan.with_tmux_clients(
      TmuxClientMap()
          .with_socket("/tmp/tmux-1000//default/", {{"/dev/pts/3", "$1", "w", 1}})
          .with_socket("/tmp/tmux-1000/other", {{"/dev/pts/4", "$2", "x", 2}}));
  r.apply(std::move(scan));
  ASSERT_TRUE(r.registry.tmux_clients());
  EXPECT_TRUE(r.registry.tmux_clients()->clients_on(kSocket));
  EXPECT_FALSE(r.registry.tmux_clients()->clients_on("/tmp/tmux-1000/other"));

  r.apply(tmux_scan(2, {pane("%1")}));  // no client map this time
  EXPECT_FALSE(r.registry.tmux_clients());
}

TEST(SessionRegistry, RemovingARemoteAlias) {
  Registry r;
  auto remote = [](std::string alias, std::string pane_id) {
    SessionFact fact = pane(std::move(pane_id));
    fact.socket = SocketRef::with_container_label("/remote/" + alias, alias);
    return RemoteSessionFact{fact, alias, "00ff00ff00ff00ff"};
  };
  // Host `a` reports `%1` twice, which gives one session and one ambiguous mark. Host `b` has the
  // same pane id, but the host label is part of the session id, so the two do not clash.
  r.apply(scan_of(
      Transport::SshTmux, 1,
      std::vector<RemoteSessionFact>{remote("a", "%1"), remote("a", "%1"), remote("b", "%1")}));
  EXPECT_EQ(r.registry.ambiguous().size(), 1u);
  // Removing the host must clear its ambiguous marks along with its sessions, or a mark would
  // outlive the session it names.
  EXPECT_TRUE(r.registry.remove_remote_alias("a"));
  EXPECT_TRUE(r.registry.ambiguous().empty());
  EXPECT_EQ(r.registry.sessions().size(), 1u);
  EXPECT_FALSE(r.registry.remove_remote_alias("a"));
}

TEST(SessionRegistry, ObservedValues) {
  Registry r;
  r.apply(tmux_scan(1, {pane("%1", kServer, "/dev/ttys004"), pane("%2", kServer, "/dev/"),
                        pane("%3", kServer, "  "), pane("%4", kServer, "/dev/pts/3")}));
  // The `/dev/` prefix is cut off, so `/dev/pts/3` reads `pts/3`. A bare prefix or blanks leave no
  // name and give none. The identity checked further down keeps the full path.
  const struct {
    const char* pane;
    std::optional<std::string> tty;
  } cases[] = {{"%1", "ttys004"}, {"%2", std::nullopt}, {"%3", std::nullopt}, {"%4", "pts/3"}};
  // Rises with the loop because the four panes were registered in this order.
  std::uint64_t generation = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane);
    const SessionKey key = tmux_key(c.pane, generation++);
    EXPECT_EQ(r.registry.observed_tty(key), c.tty);
    EXPECT_FALSE(r.registry.observed_tty(SessionKey{key.transport, key.id, key.generation + 10}));
  }

  const SessionKey key = tmux_key("%1", 1);
  EXPECT_EQ(r.registry.observed_server_instance(key), kServer);
  EXPECT_EQ(r.registry.observed_tmux_version(key), "3.3a");
  EXPECT_EQ(r.registry.tmux_attach_target(key), (TmuxAttachTarget{kSocket, "work"}));
  // Identity answers for the id whatever generation the caller holds.
  EXPECT_EQ(r.registry.observed_identity(key.id), (PhysicalIdentity{"/dev/ttys004", 500u}));
  EXPECT_FALSE(r.registry.observed_identity("tmux:default:%9"));

  // The title is still `work`, the name an attach target would use, yet a blank tmux session id is
  // enough to give no target. Four panes came before, so this one holds generation 5; with another
  // number the check would pass merely because the key isn't current.
  SessionFact blank_session = pane("%5");
  blank_session.tmux_session = " ";
  r.apply(tmux_scan(2, {blank_session}));
  EXPECT_FALSE(r.registry.tmux_attach_target(tmux_key("%5", 5)));
}

TEST(SessionRegistry, GhosttySurfaces) {
  Registry r;
  GhosttySessionFact surface;
  surface.instance = ServerInstanceId{812, 42};
  surface.terminal = "T1";
  surface.pid = 900;
  surface.observation =
      GhosttyObservation{true, true, ClosedFact::Granted, ClosedFact::Granted, ClosedFact::Granted};
  surface.measured_column = GhosttyMeasuredColumn::from_observed_api("1.3.1", "15212", false);
  // Copied after the shared fields are set, so the two surfaces differ in terminal and device
  // alone.
  GhosttySessionFact with_tty = surface;
  with_tty.terminal = "T2";
  with_tty.device = GhosttyTerminalDevice{"/dev/ttys010", "claude"};
  r.apply(scan_of(Transport::Ghostty, 1, std::vector<GhosttySessionFact>{surface, with_tty}));

  const SessionKey key{Transport::Ghostty, surface.canonical_id(), 1};
  EXPECT_EQ(key.id, "ghostty:com.mitchellh.ghostty:812-42:T1");
  EXPECT_TRUE(r.registry.is_current(key));
  // The surface has pid 900, but without a device the identity stays empty; the surface with a
  // device answers with both.
  EXPECT_EQ(r.registry.observed_identity(key.id), PhysicalIdentity{});
  EXPECT_EQ(r.registry.observed_identity(with_tty.canonical_id()),
            (PhysicalIdentity{"/dev/ttys010", 900u}));
  EXPECT_FALSE(r.registry.observed_tmux_version(key));
  EXPECT_TRUE(r.registry.ghostty_lists_a_surface_without_tty());

  EXPECT_TRUE(r.registry.matches_ghostty(key, surface));
  // A match needs both the instance and the terminal: one copy changes just the start time, the
  // other just the terminal, and each is rejected.
  GhosttySessionFact restarted = surface;
  restarted.instance = ServerInstanceId{812, 43};
  EXPECT_FALSE(r.registry.matches_ghostty(key, restarted));
  GhosttySessionFact other = surface;
  other.terminal = "T2";
  EXPECT_FALSE(r.registry.matches_ghostty(key, other));

  const auto& judgement = r.registry.sessions().at(key.id).judgement;
  EXPECT_EQ(judgement.attachability, Attachability::ActUnsupported);
  EXPECT_EQ(judgement.blocker->ordinal, 4);
}

TEST(SessionRegistry, JudgementsByTransport) {
  Registry r;
  SessionFact agent = pane("p1");
  agent.agent = AgentFact{true, AgentKind::Codex, AgentStatus::Busy, 0};
  r.apply(scan_of(Transport::AppleTerminal, 1, std::vector<SessionFact>{pane("t1")}));
  r.apply(scan_of(Transport::DetectOnly, 1, std::vector<SessionFact>{pane("d1")}));
  r.apply(scan_of(Transport::Iterm2, 1, std::vector<SessionFact>{agent}));
  auto cmux = scan_of(Transport::Cmux, 1, std::vector<SessionFact>{pane("c1")});
  r.apply(std::move(cmux));

  // Refers to the registry's own map, not a copy, so the last check in this test sees the result
  // of the second cmux scan.
  const auto& sessions = r.registry.sessions();
  EXPECT_EQ(sessions.at("appleTerminal:default:t1").judgement.attachability,
            Attachability::DetectOnly);
  EXPECT_EQ(sessions.at("detectOnly:default:d1").judgement.attachability,
            Attachability::ActUnsupported);
  EXPECT_EQ(sessions.at("cmux:default:c1").judgement.blocker, (SessionBlocker{0, 0}));
  const auto& iterm2 = sessions.at("iterm2:default:p1").judgement;
  EXPECT_EQ(iterm2, (SessionJudgement{Locality::RemoteShell, Attachability::Attachable,
                                      AgentKind::Codex, AgentStatus::Busy, std::nullopt}));

  // The pane is the same as in the first cmux scan; only the native facts are new. They lift the
  // blocker, and a changed judgement alone is enough to list the session as changed.
  auto ready = scan_of(Transport::Cmux, 2, std::vector<SessionFact>{pane("c1")});
  ready.native_facts = NativeAdapterFacts{1, 1, 1, 1, 1, 1};
  auto diff = r.apply(std::move(ready));
  EXPECT_EQ(diff.changed.size(), 1u);
  EXPECT_EQ(sessions.at("cmux:default:c1").judgement.attachability, Attachability::Attachable);
}

TEST(SessionRegistry, KeysSortByIdBytes) {
  // Byte order puts `%10` before `%2`, since `1` is less than `2`, and `%1` before `%10` as its
  // prefix. The two equal ids keep their input order, as neither transport nor generation is
  // compared.
  std::vector<SessionKey> keys = {tmux_key("%2", 1), tmux_key("%10", 2), tmux_key("%1", 3),
                                  SessionKey{Transport::Iterm2, "tmux:default:%1", 4}};
  sort_keys(keys);
  EXPECT_EQ(keys, (std::vector<SessionKey>{tmux_key("%1", 3),
                                           SessionKey{Transport::Iterm2, "tmux:default:%1", 4},
                                           tmux_key("%10", 2), tmux_key("%2", 1)}));
}

}  // namespace
}  // namespace tarnwick::core
