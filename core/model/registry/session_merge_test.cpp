/*
 * Feeds hand-built scans to a real registry and checks which terminals are folded into tmux panes,
 * which one is chosen for focus and what the rows say. Desk is the common fixture: its constructor
 * applies a tmux scan with three panes and the clients under test, and add or apply then bring in
 * other transports. The tests read the outcome through merge_verdict, project_views and
 * focus_host.
 */
#include "core/model/registry/session_merge.hpp"

#include <gtest/gtest.h>

#include "core/model/registry/session_registry.hpp"

namespace tarnwick::core {
namespace {

constexpr const char* kMergeSocket = "/tmp/tmux-1000/default";

// An empty container puts the fact on the shared tmux socket, otherwise the container becomes the
// socket's label. That label forms the middle of the session id, as in
// "iterm2:com.googlecode.iterm2:w0t0".
SessionFact fact(std::string id, std::optional<std::string> tty, std::string container = "",
                 std::string tmux_session = "") {
  SessionFact f;
  f.instance = ServerInstanceId{1, 1};
  f.id = std::move(id);
  f.tmux_session = std::move(tmux_session);
  f.title = "title " + f.id;
  f.socket = container.empty() ? SocketRef::from_path(kMergeSocket)
                               : SocketRef::with_container_label("/placeholder", container);
  f.tty = std::move(tty);
  // The same pid for every fact, so a test that relies on pid matching has to set its own.
  f.pid = 4000;
  return f;
}

// A registry with tmux panes %1 and %2 of session $1 and %3 of session $2, and the
// given tmux clients on the socket.
struct Desk {
  SessionRegistry registry;
  // The counter for health entry ids, which the registry takes by reference on each scan.
  std::uint64_t ids = 1;

  explicit Desk(std::vector<TmuxClient> clients) {
    ScanResult tmux;
    tmux.epoch = 1;
    tmux.sessions = std::vector<SessionFact>{fact("%1", "/dev/pts/1", "", "$1"),
                                             fact("%2", "/dev/pts/2", "", "$1"),
                                             fact("%3", "/dev/pts/4", "", "$2")};
    // The socket has to be reported as answered, or the registry would discard its clients and
    // nothing would merge.
    tmux.outcomes = {
        SocketOutcome{SocketRef::from_path(kMergeSocket), SocketResultKind::Listed, "", false}};
    tmux.with_tmux_clients(TmuxClientMap().with_socket(kMergeSocket, std::move(clients)));
    apply(std::move(tmux));
  }
  // The epoch is fixed at 1, so each transport can be added only once per Desk; a second scan of
  // it would be refused as stale.
  void add(Transport transport, std::vector<SessionFact> facts) {
    ScanResult scan;
    scan.transport = transport;
    scan.epoch = 1;
    scan.sessions = std::move(facts);
    apply(std::move(scan));
  }
  void apply(ScanResult scan) {
    // ASSERT_TRUE returns from the enclosing function, which must therefore be void; that is why
    // the constructor goes through here. A failure is recorded, but the calling test carries on.
    ASSERT_TRUE(registry.apply_scan_under(std::move(scan), TransportActivation::Auto, ids));
  }
  const SessionKey& key(const std::string& id) const { return registry.sessions().at(id).key; }
  std::vector<std::string> visible_ids() const {
    // Hides the member of the same name, the health id counter.
    std::vector<std::string> ids;
    for (const auto& row : registry.project_views(AliasesDocument{}).visible)
      ids.push_back(row.key.id);
    return ids;
  }
};

const std::string kPane1 = "tmux:default:%1";
const std::string kPane2 = "tmux:default:%2";
const std::string kPane3 = "tmux:default:%3";

// The client on ttys003 shows $1, so the iTerm2 tab goes behind %1 and %2. That leaves three of
// four rows visible, and %3, which belongs to $2, gets no auxiliary transport.
TEST(SessionMerge, ATerminalShowingAPaneIsFoldedIntoThePanesRow) {
  Desk desk({{"/dev/ttys003", "$1", "main", 10}});
  desk.add(Transport::Iterm2, {fact("w0t0", "/dev/ttys003", "com.googlecode.iterm2")});
  const std::string tab = "iterm2:com.googlecode.iterm2:w0t0";

  const SessionViews views = desk.registry.project_views(AliasesDocument{});
  EXPECT_EQ(views.all.size(), 4u);
  EXPECT_EQ(desk.visible_ids(), (std::vector<std::string>{kPane1, kPane2, kPane3}));
  EXPECT_EQ(views.visible[0].auxiliary_transports, std::vector<Transport>{Transport::Iterm2});
  EXPECT_EQ(views.visible[1].auxiliary_transports, std::vector<Transport>{Transport::Iterm2});
  EXPECT_TRUE(views.visible[2].auxiliary_transports.empty());

  const auto host = desk.registry.focus_host(desk.key(kPane2));
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, (FocusHost{desk.key(tab), "ttys003"}));
  // A pane of another session falls back to the socket's single client, whose terminal
  // is the same tab.
  EXPECT_EQ(desk.registry.focus_host(desk.key(kPane3)), host);
  EXPECT_FALSE(desk.registry.focus_host(desk.key(tab)));  // not a tmux pane

  EXPECT_TRUE(host->runs_client("/dev/ttys003"));
  EXPECT_TRUE(host->runs_client("ttys003"));
  // Neither "/dev/" nor a blank names a device, so neither has a canonical form to match.
  EXPECT_FALSE(host->runs_client("/dev/"));
  EXPECT_FALSE(host->runs_client(" "));
}

// Both terminals show $1. With activities 20 and 10 the Ghostty surface wins; with 10 and 10 no
// host is returned, though both terminals are still merged.
TEST(SessionMerge, TwoTerminalsOnOneSession) {
  for (std::int64_t ghostty_activity : {std::int64_t{20}, std::int64_t{10}}) {
    SCOPED_TRACE(ghostty_activity);
    Desk desk(
        {{"/dev/ttys005", "$1", "main", ghostty_activity}, {"/dev/ttys003", "$1", "main", 10}});
    GhosttySessionFact surface;
    surface.instance = ServerInstanceId{9, 9};
    surface.terminal = "T1";
    surface.device = GhosttyTerminalDevice{"/dev/ttys005", ""};
    ScanResult ghostty;
    ghostty.transport = Transport::Ghostty;
    ghostty.epoch = 1;
    ghostty.sessions = std::vector<GhosttySessionFact>{surface};
    desk.apply(std::move(ghostty));
    desk.add(Transport::Iterm2, {fact("w0t0", "/dev/ttys003", "com.googlecode.iterm2")});

    const auto verdict = desk.registry.merge_verdict();
    // The Ghostty scan was applied first, yet iTerm2 leads, because the list is sorted by
    // Transport value.
    EXPECT_EQ(verdict.auxiliary.at(kPane1),
              (std::vector<Transport>{Transport::Iterm2, Transport::Ghostty}));
    EXPECT_EQ(verdict.hosts.at(kPane1).size(), 2u);
    const auto host = desk.registry.focus_host(desk.key(kPane1));
    if (ghostty_activity == 20) {
      ASSERT_TRUE(host);
      EXPECT_EQ(host->key.transport, Transport::Ghostty);
      EXPECT_EQ(host->tty, "ttys005");
    } else {
      EXPECT_FALSE(host);  // a tie is not broken
    }
  }
}

// One device reports both $1 and $2, which makes it conflicting even though the second client is
// more active. The tab keeps its own row beside the three panes, hence four.
TEST(SessionMerge, ADeviceShowingTwoSessionsIsNotMerged) {
  Desk desk({{"/dev/ttys003", "$1", "main", 10}, {"/dev/ttys003", "$2", "side", 30}});
  desk.add(Transport::Iterm2, {fact("w0t0", "/dev/ttys003", "com.googlecode.iterm2")});
  EXPECT_TRUE(desk.registry.merge_verdict().hidden.empty());
  EXPECT_EQ(desk.visible_ids().size(), 4u);
}

TEST(SessionMerge, MuxyIsMergedButNeverFocused) {
  Desk desk({{"/dev/ttys007", "$2", "side", 10}});
  desk.add(Transport::Muxy, {fact("m1", "/dev/ttys007", "muxy")});
  const auto verdict = desk.registry.merge_verdict();
  EXPECT_TRUE(verdict.hidden.contains("muxy:muxy:m1"));
  EXPECT_EQ(verdict.auxiliary.at(kPane3), std::vector<Transport>{Transport::Muxy});
  // The Muxy terminal is the only recorded host of %3, and focus_host drops that transport, so no
  // candidate remains.
  EXPECT_FALSE(desk.registry.focus_host(desk.key(kPane3)));
}

// Each detect-only session tries one rule: p1 shares pane %2's device, p2 has no tty but shares
// pid 4242 with the Cmux session, and p3 is hidden for its container alone. p4 matches none of
// them and stays visible.
TEST(SessionMerge, DetectOnlyDuplicates) {
  Desk desk({});
  SessionFact by_pid = fact("p2", std::nullopt, "Warp");
  by_pid.pid = 4242;
  SessionFact driven_by_pid = fact("x", std::nullopt, "com.cmuxterm.app");
  driven_by_pid.pid = 4242;
  desk.add(Transport::Cmux, {driven_by_pid});
  desk.add(Transport::DetectOnly, {fact("p1", "/dev/pts/2", "Warp"), by_pid,
                                   fact("p3", "/dev/ttys099", "com.googlecode.iterm2"),
                                   fact("p4", "/dev/ttys100", "Warp")});
  const auto hidden = desk.registry.merge_verdict().hidden;
  EXPECT_EQ(hidden, (std::set<std::string>{"detectOnly:Warp:p1", "detectOnly:Warp:p2",
                                           "detectOnly:com.googlecode.iterm2:p3"}));
}

TEST(SessionMerge, RowFields) {
  Desk desk({});
  desk.add(Transport::AppleTerminal, {fact("tab1", "/dev/ttys010", "com.apple.Terminal")});
  SessionFact remote_pane = fact("%7", "/dev/pts/0");
  remote_pane.socket = SocketRef::with_container_label("/remote/build-1", "build-1");
  ScanResult remote;
  remote.transport = Transport::SshTmux;
  remote.epoch = 1;
  remote.sessions = std::vector<RemoteSessionFact>{{remote_pane, "build-1", std::nullopt}};
  desk.apply(std::move(remote));

  AliasesDocument designations;
  designations.designate(
      kPane1, *ManualAgent::designate(AgentKind::Codex, "2026-03-01T10:00:00.000+01:00"));
  const auto rows = desk.registry.project_views(designations).all;
  auto row = [&](const std::string& id) {
    // The id must be among the rows, since the search result is dereferenced directly.
    return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key.id == id; });
  };

  // Nothing was detected in this pane, so the manual Codex both sets the agent and counts as a
  // mismatch, while the detected kind is still reported as Unknown.
  const SessionEntry pane = row(kPane1);
  EXPECT_EQ(pane.agent, AgentKind::Codex);
  EXPECT_EQ(pane.agent_source, AgentSource::Manual);
  EXPECT_EQ(pane.detected_agent, AgentKind::Unknown);
  EXPECT_TRUE(pane.agent_mismatch);
  EXPECT_FALSE(pane.unavailable_reason);
  EXPECT_FALSE(row(kPane2).agent_mismatch);

  const SessionEntry tab = row("appleTerminal:com.apple.Terminal:tab1");
  // The session itself is driven by AppleTerminal, not merely detected; DetectOnly here comes from
  // the blocker on that kind of surface.
  EXPECT_EQ(tab.attachability, Attachability::DetectOnly);
  EXPECT_EQ(tab.unavailable_reason,
            "This terminal has no way to leave text on the input line without running it, so "
            "Tarnwick will not put text there. Copying the path still works. Copy the path and "
            "paste it yourself, or pick a target Tarnwick can act on.");

  const SessionEntry far = row("sshTmux:build-1:%7");
  EXPECT_EQ(far.remote_host, (RemoteHostDisplay{"build-1", std::nullopt}));
  EXPECT_EQ(far.locality, Locality::RemoteShell);
  EXPECT_EQ(far.title, "title %7");
}

}  // namespace
}  // namespace tarnwick::core
