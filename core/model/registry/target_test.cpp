/*
 * Checks how a remembered target is captured from a registry, resolved again after later scans,
 * and written to or read from JSON. The two helpers build pane facts and identities, and a fixture
 * feeds the facts through a real registry, so the keys and rows under test come from an applied
 * scan. A test has to scan before it asks for keys, because keys and rows are read from what the
 * scans left behind. The JSON test needs no registry and works on literal records and text.
 */
#include "core/model/registry/target.hpp"

#include <gtest/gtest.h>

#include "core/model/registry/session_registry.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using Status = TargetResolution::Status;

// Instance and socket are fixed, so two facts with the same id describe one session twice. The
// tests use this to make a pane ambiguous.
SessionFact listed_pane(std::string id, std::optional<std::string> tty,
                        std::optional<std::uint32_t> pid, bool dead = false) {
  SessionFact fact;
  fact.instance = ServerInstanceId{100, 1};
  fact.id = std::move(id);
  fact.socket = SocketRef::from_path("/tmp/tmux-1000/default");
  fact.tty = std::move(tty);
  fact.pid = pid;
  fact.pane_dead = dead;
  return fact;
}

// Stores both values as given, so a test can remember a pid of 0, which `capture` turns into no
// pid.
PhysicalIdentity seen(std::optional<std::string> tty, std::optional<std::uint32_t> pid) {
  PhysicalIdentity identity;
  identity.tty = std::move(tty);
  identity.pid = pid;
  return identity;
}

// A registry holding the given panes, its rows, and a key per pane.
struct LivePanes {
  SessionRegistry registry;
  std::vector<SessionEntry> rows;
  std::uint64_t next_health_id = 1;
  ScanEpoch epoch = 0;

  void scan(std::vector<SessionFact> panes) {
    ScanResult result;
    // The first scan carries epoch 1 and the next one 2, so a later scan in the same test counts
    // as newer.
    result.epoch = ++epoch;
    result.sessions = std::move(panes);
    // A failed ASSERT leaves only this function: the test would go on with the rows of the scan
    // before.
    ASSERT_TRUE(
        registry.apply_scan_under(std::move(result), TransportActivation::Auto, next_health_id));
    rows = registry.project_views(AliasesDocument{}).all;
  }
  SessionKey key(const std::string& pane_id) const {
    return registry.sessions().at("tmux:default:" + pane_id).key;
  }
};

TEST(TargetDescriptor, Capture) {
  LivePanes live;
  live.scan({listed_pane("%1", "/dev/ttys004", 500), listed_pane("%2", "", 0),
             listed_pane("%3", "ttys004", 0), listed_pane("%4", std::nullopt, 7),
             listed_pane("%5", "/dev/pts/1", 1), listed_pane("%5", "/dev/pts/2", 2)});
  EXPECT_EQ(TargetDescriptor::capture(live.registry, live.key("%1")),
            (TargetDescriptor{live.key("%1"), {"/dev/ttys004", 500u}}));
  // An empty device and pid 0 both count as unknown, which leaves nothing physical to remember.
  EXPECT_FALSE(TargetDescriptor::capture(live.registry, live.key("%2")));
  EXPECT_EQ(TargetDescriptor::capture(live.registry, live.key("%3"))->physical,
            (PhysicalIdentity{"ttys004", std::nullopt}));
  EXPECT_EQ(TargetDescriptor::capture(live.registry, live.key("%4"))->physical,
            (PhysicalIdentity{std::nullopt, 7u}));
  EXPECT_FALSE(TargetDescriptor::capture(live.registry, live.key("%5")));  // ambiguous
  SessionKey old = live.key("%1");
  // Same session id, but a generation the registry does not hold, so nothing is captured.
  old.generation += 100;
  EXPECT_FALSE(TargetDescriptor::capture(live.registry, old));
}

TEST(TargetDescriptor, Resolution) {
  struct Case {
    const char* name;
    PhysicalIdentity remembered;
    SessionFact now;
    Status expected;
  };
  // A remembered pid must be seen again: 500 against 501 is stale even on the same device, while
  // no remembered pid accepts 501. A pane without a device is judged by its pid alone, but a
  // remembered device that is empty is stale.
  const Case cases[] = {
      {"device with and without /dev/", seen("/dev/ttys004", 500u),
       listed_pane("%1", "ttys004", 500), Status::Valid},
      {"pts device on Linux", seen("pts/3", 500u), listed_pane("%1", "/dev/pts/3", 500),
       Status::Valid},
      {"another process on the device", seen("ttys004", 500u), listed_pane("%1", "ttys004", 501),
       Status::Stale},
      {"no remembered pid", seen("ttys004", std::nullopt), listed_pane("%1", "ttys004", 501),
       Status::Valid},
      {"no remembered device, no pid seen", seen(std::nullopt, 500u),
       listed_pane("%1", "ttys004", std::nullopt), Status::Stale},
      {"no remembered device, same pid", seen(std::nullopt, 500u),
       listed_pane("%1", std::nullopt, 500), Status::Valid},
      {"empty device seen counts as none", seen("ttys004", 500u), listed_pane("%1", "", 500),
       Status::Valid},
      {"empty remembered device", seen("", 500u), listed_pane("%1", "ttys004", 500), Status::Stale},
      {"other device", seen("ttys005", 500u), listed_pane("%1", "ttys004", 500), Status::Stale},
      {"remembered pid 0", seen("ttys004", 0u), listed_pane("%1", "ttys004", 500), Status::Stale},
      {"pid 0 seen", seen(std::nullopt, 500u), listed_pane("%1", std::nullopt, 0), Status::Stale},
      {"offline", seen("ttys004", 500u), listed_pane("%1", "ttys004", 500, true), Status::Offline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for each case keeps generations and epochs from carrying over.
    LivePanes live;
    live.scan({c.now});
    // Built by hand, since `capture` would not produce some of these identities, such as the one
    // with pid 0.
    const TargetDescriptor target{live.key("%1"), c.remembered};
    const TargetResolution resolution = target.resolve(live.registry, live.rows);
    EXPECT_EQ(resolution.status, c.expected);
    if (c.expected == Status::Valid) {
      EXPECT_EQ(resolution.key, live.key("%1"));
    }
  }
}

TEST(TargetDescriptor, ResolutionOrder) {
  LivePanes live;
  // The first pane matches the remembered identity exactly, yet the duplicate id still makes the
  // result ambiguous.
  live.scan({listed_pane("%1", "ttys004", 500), listed_pane("%1", "ttys009", 9)});
  const TargetDescriptor target{live.key("%1"), {"ttys004", 500u}};
  EXPECT_EQ(target.resolve(live.registry, live.rows).status, Status::Ambiguous);
  // A key that no longer resolves is stale before the ambiguity test.
  const TargetDescriptor older{SessionKey{Transport::Tmux, target.key.id, 0}, {"ttys004", 500u}};
  EXPECT_EQ(older.resolve(live.registry, live.rows).status, Status::Stale);
  // A session not among the rows given is stale.
  live.scan({listed_pane("%1", "ttys004", 500)});
  EXPECT_EQ(target.resolve(live.registry, {}).status, Status::Stale);
  // The second scan lists the pane once, which ends the ambiguity, and the key taken after the
  // first scan still resolves.
  EXPECT_EQ(target.resolve(live.registry, live.rows).status, Status::Valid);
}

TEST(TargetRecords, JsonForms) {
  // An unknown device and pid are written as null, not left out.
  const TargetDescriptor descriptor{SessionKey{Transport::Tmux, "tmux:default:%1", 3}, {}};
  EXPECT_EQ(support::to_compact_json(descriptor.to_json()),
            R"({"key":{"transport":"tmux","id":"tmux:default:%1","generation":3},)"
            R"("physical":{"tty":null,"pid":null}})");
  EXPECT_EQ(
      support::to_compact_json(TargetResolution::valid(descriptor.key).to_json()),
      R"({"status":"valid","key":{"transport":"tmux","id":"tmux:default:%1","generation":3}})");
  EXPECT_EQ(support::to_compact_json(TargetResolution::offline().to_json()),
            R"({"status":"offline"})");

  // Dereferences the parse result unchecked, so the texts passed in must be well-formed JSON.
  auto read_display = [](std::string_view text) {
    return TargetDisplay::from_json(*support::parse_json(text));
  };
  auto display =
      read_display(R"({"title":"t","windowName":"w","container":"c","cwd":"/","agent":"codex",)"
                   R"("locality":"remoteShell","extra":1})");
  ASSERT_TRUE(display);
  EXPECT_EQ(display->agent, AgentKind::Codex);
  EXPECT_FALSE(display->remote_host);
  // Refused because `cwd` is missing, whereas the unknown `extra` above was ignored.
  EXPECT_FALSE(read_display(
      R"({"title":"t","windowName":"w","container":"c","agent":"codex","locality":"local"})"));

  // Lenient outside, strict inside: an extra key in the session key fails the record.
  EXPECT_TRUE(TargetDescriptor::from_json(*support::parse_json(
      R"({"key":{"transport":"tmux","id":"x","generation":1},"physical":{"pid":4},"other":0})")));
  EXPECT_FALSE(TargetDescriptor::from_json(*support::parse_json(
      R"({"key":{"transport":"tmux","id":"x","generation":1,"other":0},"physical":{}})")));
  // 4294967296 is 2^32, one more than a 32-bit pid can hold; it is refused, not wrapped to 0.
  EXPECT_FALSE(PhysicalIdentity::from_json(*support::parse_json(R"({"pid":4294967296})")));
}

}  // namespace
}  // namespace tarnwick::core
