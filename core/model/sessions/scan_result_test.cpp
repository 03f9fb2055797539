/*
 * Checks Ghostty ids, the draining of scan results, the client map and the observation accessors.
 * Two builders supply facts with fixed values, and each test varies only what it is about, such as
 * the id, the instance or the parent. The draining tests move a named result into the call and do
 * not read it again.
 */
#include "core/model/sessions/scan_result.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

// The fixed values come back as expectations in AccessorsPerKind: the socket path ends in
// "default", which is the container label, and "$1" is the session reference.
SessionFact local_fact(std::string id, std::string tmux_session = "$1") {
  SessionFact fact;
  fact.id = std::move(id);
  fact.tmux_session = std::move(tmux_session);
  fact.window_name = "editor";
  fact.socket = SocketRef::from_path("/tmp/tmux-1/default");
  fact.tty = "/dev/pts/3";
  fact.pid = 42;
  return fact;
}

// Device and parent stay unset, so a test can first see the fallbacks and then add them.
GhosttySessionFact ghostty_fact(std::optional<ServerInstanceId> instance, std::string terminal) {
  GhosttySessionFact fact;
  fact.instance = instance;
  fact.terminal = std::move(terminal);
  fact.pid = 900;
  return fact;
}

TEST(GhosttySessionFact, CanonicalIdAndAddressing) {
  auto known = ghostty_fact(ServerInstanceId{812, 42}, "T1");
  EXPECT_EQ(known.canonical_id(), "ghostty:com.mitchellh.ghostty:812-42:T1");
  // The fact holds no generation, so the 5 in the key has no say in the match.
  EXPECT_TRUE(known.addresses(SessionKey{Transport::Ghostty, known.canonical_id(), 5}));
  EXPECT_FALSE(known.addresses(SessionKey{Transport::Tmux, known.canonical_id(), 5}));
  // Only the terminal differs here, "T2" against "T1", and that is enough to refuse the key.
  EXPECT_FALSE(known.addresses(
      SessionKey{Transport::Ghostty, "ghostty:com.mitchellh.ghostty:812-42:T2", 5}));

  auto unknown = ghostty_fact(std::nullopt, "T1");
  EXPECT_EQ(unknown.canonical_id(), "ghostty:com.mitchellh.ghostty:unknown:T1");
  // The key carries exactly the id this surface builds, yet it is refused because the instance is
  // unknown.
  EXPECT_FALSE(unknown.addresses(SessionKey{Transport::Ghostty, unknown.canonical_id(), 0}));
}

TEST(ScanResult, IntoSessionsKeepsOnlyLocalFacts) {
  ScanResult local;
  local.sessions = std::vector<SessionFact>{local_fact("%1"), local_fact("%2")};
  auto sessions = std::move(local).into_sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[1].id, "%2");

  ScanResult ghostty;
  ghostty.transport = Transport::Ghostty;
  ghostty.sessions = std::vector<GhosttySessionFact>{ghostty_fact(std::nullopt, "T1")};
  // The surface is not converted to a local fact; the caller gets an empty list and no error.
  EXPECT_TRUE(std::move(ghostty).into_sessions().empty());
}

TEST(ScanResult, IntoObservationsKeepsTheFactsOrderAndKind) {
  ScanResult remote;
  remote.transport = Transport::SshTmux;
  // "%7" stands before "%3" so that sorting by id would fail the test. The guard is not given and
  // keeps its default.
  remote.sessions =
      std::vector<RemoteSessionFact>{{local_fact("%7"), "build-1", std::nullopt},
                                     {local_fact("%3"), "build-1", "00ff00ff00ff00ff"}};
  auto observations = std::move(remote).into_observations();
  ASSERT_EQ(observations.size(), 2u);
  // Checked before std::get, which would throw on another kind.
  ASSERT_TRUE(std::holds_alternative<RemoteSessionFact>(observations[0].fact));
  EXPECT_EQ(std::get<RemoteSessionFact>(observations[0].fact).fact.id, "%7");
  EXPECT_EQ(std::get<RemoteSessionFact>(observations[1].fact).fact.id, "%3");

  ScanResult ghostty;
  // The transport keeps its default, Tmux, and the observations are still Ghostty facts: the
  // variant alone decides the kind.
  ghostty.sessions = std::vector<GhosttySessionFact>{ghostty_fact(std::nullopt, "B"),
                                                     ghostty_fact(std::nullopt, "A")};
  observations = std::move(ghostty).into_observations();
  ASSERT_EQ(observations.size(), 2u);
  EXPECT_EQ(std::get<GhosttySessionFact>(observations[0].fact).terminal, "B");
  EXPECT_EQ(std::get<GhosttySessionFact>(observations[1].fact).terminal, "A");
}

TEST(ScanResult, WithTmuxClientsReplacesTheMap) {
  ScanResult result;
  // A socket with an empty client list is still entered in the map, so a null pointer below means
  // that the socket is absent, not that it has no clients.
  result.with_tmux_clients(TmuxClientMap().with_socket("/a", {}));
  result.with_tmux_clients(TmuxClientMap().with_socket("/b", {}));
  ASSERT_TRUE(result.tmux_clients);
  EXPECT_EQ(result.tmux_clients->clients_on("/a"), nullptr);
  EXPECT_NE(result.tmux_clients->clients_on("/b"), nullptr);
}

TEST(SessionObservation, AccessorsPerKind) {
  SessionObservation local{local_fact("%1")};
  EXPECT_EQ(local.physical_identity(), (PhysicalIdentity{"/dev/pts/3", 42u}));
  EXPECT_EQ(local.window(), "editor");
  EXPECT_EQ(local.container(), "default");
  EXPECT_EQ(local.tmux_session(), (TmuxSessionRef{"/tmp/tmux-1/default", "$1"}));

  // A session id of white space only counts as no session.
  SessionObservation blank_session{local_fact("%1", " \t ")};
  EXPECT_FALSE(blank_session.tmux_session());

  SessionObservation remote{RemoteSessionFact{local_fact("%1"), "build-1", std::nullopt}};
  EXPECT_EQ(remote.container(), "default");
  EXPECT_EQ(remote.window(), "editor");
  EXPECT_EQ(remote.physical_identity().pid, 42u);
  // The wrapped pane does hold "$1", but a remote observation gives no session reference from it.
  EXPECT_FALSE(remote.tmux_session());

  auto bare = ghostty_fact(std::nullopt, "T1");
  SessionObservation orphan{bare};
  // With no parent the container falls back to the application identifier, and the window to an
  // empty text.
  EXPECT_EQ(orphan.container(), "com.mitchellh.ghostty");
  EXPECT_EQ(orphan.window(), "");
  // The pid comes from the surface itself, so it is known even while the missing device leaves the
  // tty unset.
  EXPECT_EQ(orphan.physical_identity(), (PhysicalIdentity{std::nullopt, 900u}));
  EXPECT_FALSE(orphan.tmux_session());

  // The parent supplies the container and window checked below, the device only the tty.
  bare.parent = GhosttyParentFact{"Window 1", "Ghostty"};
  bare.device = GhosttyTerminalDevice{"/dev/ttys004", ""};
  SessionObservation parented{bare};
  EXPECT_EQ(parented.container(), "Ghostty");
  EXPECT_EQ(parented.window(), "Window 1");
  EXPECT_EQ(parented.physical_identity().tty, "/dev/ttys004");
}

}  // namespace
}  // namespace tarnwick::core
