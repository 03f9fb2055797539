/*
 * Checks the JSON that pages receive for a whole snapshot and for the rows, candidates and health
 * entries inside it. Expected objects are kept as indented golden text, and compact parses and
 * rewrites them so that they can be compared with the code's output as strings. local_row and
 * kLocalRow are the same session as a value and as JSON; the tests reuse the pair wherever a row
 * appears nested, so the two must change together.
 */
#include "core/model/snapshot/app_snapshot.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::to_compact_json;

// The golden text is written indented for reading; the snapshot must match it key for
// key and in order once both are written compactly.
std::string compact(std::string_view golden) {
  // A golden text that does not parse is reported with the parser's own description. ADD_FAILURE
  // lets the function go on to its return, whereas a fatal ASSERT cannot be used in a function
  // that returns a value.
  auto parsed = support::parse_json(golden);
  if (!parsed) ADD_FAILURE() << parsed.error().describe();
  return parsed ? to_compact_json(*parsed) : std::string();
}

// Spells out the defaults of Settings and Permissions as well, so a changed default or a new field
// in either must be entered here. The comparison is by text, so the order of the keys counts,
// while the indentation does not.
constexpr std::string_view kInitialSnapshot = R"({
  "revision": 0,
  "sessions": [],
  "aliases": [],
  "lastSuccessfulTarget": null,
  "sessionSlots": [],
  "settings": {
    "automaticUpdateChecks": true,
    "appearance": "dark",
    "tmuxSocketPaths": [],
    "tmuxExcludedSocketPaths": [],
    "tmuxActivation": "auto",
    "iterm2Activation": "auto",
    "appleTerminalActivation": "auto",
    "ghosttyActivation": "auto",
    "cmuxActivation": "auto",
    "detectOnlyActivation": "auto",
    "retentionDays": 7,
    "sortRecentFirst": true,
    "focusAfterAttach": true,
    "autoSelectSoleTarget": false,
    "attachAndSendEnabled": false,
    "injectionPreview": false,
    "firstUseNoticesShown": [],
    "defaultPromptTemplate": null,
    "historySavesPrompt": false,
    "telemetryConsent": "undecided",
    "vimMode": false,
    "remoteHosts": [],
    "remoteStagingRetentionDays": 7,
    "promptLibrary": {"templates": [], "slots": [], "nextId": 1},
    "attachOnlySuccessNotice": false,
    "diagnosticLog": "standard"
  },
  "permissions": {
    "iTerm2Automation": {
      "requirement": "iTerm2Automation",
      "service": "automation",
      "state": "notDetermined",
      "purpose": "Tarnwick uses Automation to inspect and control this terminal only when a Drop targets it.",
      "targetApp": "iTerm2",
      "denialResult": "iTerm2 integration stays unavailable; tmux and other terminal adapters keep working.",
      "reason": null,
      "systemSettingsPath": "System Settings > Privacy & Security > Automation",
      "prompt": null
    },
    "terminalAutomation": {
      "requirement": "terminalAutomation",
      "service": "automation",
      "state": "notDetermined",
      "purpose": "Tarnwick uses Automation to inspect and control this terminal only when a Drop targets it.",
      "targetApp": "Terminal.app",
      "denialResult": "Terminal.app integration stays unavailable; tmux and other terminal adapters keep working.",
      "reason": null,
      "systemSettingsPath": "System Settings > Privacy & Security > Automation",
      "prompt": null
    },
    "ghosttyAutomation": {
      "requirement": "ghosttyAutomation",
      "service": "automation",
      "state": "notDetermined",
      "purpose": "Tarnwick uses Automation to inspect and control this terminal only when a Drop targets it.",
      "targetApp": "Ghostty",
      "denialResult": "Ghostty Automation stays unavailable; tmux and other terminal adapters keep working.",
      "reason": null,
      "systemSettingsPath": "System Settings > Privacy & Security > Automation",
      "prompt": null
    },
    "ghosttyAccessibility": {
      "requirement": "ghosttyAccessibility",
      "service": "accessibility",
      "state": "notDetermined",
      "purpose": "Tarnwick uses Accessibility to inspect Ghostty when AppleScript is unavailable.",
      "targetApp": "Ghostty",
      "denialResult": "Ghostty accessibility read-back stays unavailable; other adapters keep working.",
      "reason": null,
      "systemSettingsPath": "System Settings > Privacy & Security > Accessibility",
      "prompt": null
    },
    "ghosttyPostEvent": {
      "requirement": "ghosttyPostEvent",
      "service": "postEvent",
      "state": "notDetermined",
      "purpose": "Tarnwick uses input-event access to send a confirmed Drop to Ghostty when AppleScript is unavailable.",
      "targetApp": "Ghostty",
      "denialResult": "Ghostty input-event sending stays unavailable; other adapters keep working.",
      "reason": null,
      "systemSettingsPath": "System Settings > Privacy & Security > Accessibility",
      "prompt": null
    }
  },
  "health": [],
  "activeDrop": null,
  "activeBrowse": null,
  "lastScanAt": null,
  "scanPeriodMs": null,
  "toasts": [],
  "remoteHostChecks": [],
  "remoteHostScans": [],
  "remoteHostHealth": []
})";

// A default-constructed snapshot must already hold every key: lists as [], absent values as null,
// and settings and permissions as full records, so pages need not handle a missing key.
TEST(AppSnapshot, TheInitialSnapshotWritesEveryKey) {
  std::string json = AppSnapshot{}.to_compact_json();
  EXPECT_EQ(json, compact(kInitialSnapshot));
}

// The fields not set here keep their SessionEntry defaults, and kLocalRow shows what those are:
// paneDead false, agentSource "detected", attachability "attachable" and locality "local".
SessionEntry local_row() {
  SessionEntry row;
  row.key = SessionKey{Transport::Tmux, "%3", 2};
  row.title = "api";
  row.window_name = "editor";
  row.container = "default";
  row.current_command = "claude";
  row.cwd = "/home/me/api";
  row.agent = AgentKind::ClaudeCode;
  row.detected_agent = AgentKind::ClaudeCode;
  row.status = AgentStatus::Ready;
  row.last_seen_at = "2026-03-04T05:06:07.089+01:00";
  return row;
}

// The JSON of local_row, with the defaulted fields written out. The id "%3" matters beyond this
// row, since the candidate test compares its fourth row with this text.
constexpr std::string_view kLocalRow = R"({
  "key": {"transport": "tmux", "id": "%3", "generation": 2},
  "title": "api",
  "windowName": "editor",
  "container": "default",
  "currentCommand": "claude",
  "cwd": "/home/me/api",
  "paneDead": false,
  "agent": "claudeCode",
  "agentSource": "detected",
  "detectedAgent": "claudeCode",
  "agentMismatch": false,
  "status": "ready",
  "attachability": "attachable",
  "unavailableReason": null,
  "locality": "local",
  "lastSeenAt": "2026-03-04T05:06:07.089+01:00",
  "auxiliaryTransports": [],
  "remoteHost": null
})";

// Checks one row as a whole and then a second whose fields are moved away from their defaults, to
// reach the other names of the enums.
TEST(SessionEntry, GoldenRows) {
  EXPECT_EQ(to_compact_json(local_row().to_json()), compact(kLocalRow));

  // Starts from the local row and changes what a remote, exited pane would show. detected_agent is
  // left at ClaudeCode while agent becomes Codex, so the JSON must carry the two separately and
  // not write one for both.
  SessionEntry remote = local_row();
  remote.key.transport = Transport::SshTmux;
  remote.pane_dead = true;
  remote.agent = AgentKind::Codex;
  remote.agent_source = AgentSource::Manual;
  remote.agent_mismatch = true;
  remote.status = AgentStatus::Offline;
  remote.attachability = Attachability::ActUnsupported;
  remote.unavailable_reason = "The pane has exited.";
  remote.locality = Locality::RemoteShell;
  remote.auxiliary_transports = {Transport::Iterm2, Transport::DetectOnly};
  remote.remote_host = RemoteHostDisplay{"build", "Build box"};
  auto json = remote.to_json();
  // The id and generation carry over from local_row; only the transport was changed.
  EXPECT_EQ(to_compact_json(json["key"]), R"({"transport":"sshTmux","id":"%3","generation":2})");
  EXPECT_EQ(json["paneDead"], true);
  EXPECT_EQ(json["agent"], "codex");
  EXPECT_EQ(json["agentSource"], "manual");
  EXPECT_EQ(json["detectedAgent"], "claudeCode");
  EXPECT_EQ(json["agentMismatch"], true);
  EXPECT_EQ(json["status"], "offline");
  EXPECT_EQ(json["attachability"], "actUnsupported");
  EXPECT_EQ(json["unavailableReason"], "The pane has exited.");
  EXPECT_EQ(json["locality"], "remoteShell");
  // The transports must keep the order in which they were given.
  EXPECT_EQ(to_compact_json(json["auxiliaryTransports"]), R"(["iterm2","detectOnly"])");
  EXPECT_EQ(to_compact_json(json["remoteHost"]), R"({"alias":"build","label":"Build box"})");
}

// All twelve rows must come back as candidates in their order; only the number stops after nine.
// Index 8 gets number 9, and index 9 gets null.
TEST(DropCandidate, OnlyTheFirstNineAreNumbered) {
  std::vector<SessionEntry> rows(12, local_row());
  // Distinct ids "%0" to "%11" make each row recognisable, so the comparison below would notice a
  // changed order.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].key.id = "%" + std::to_string(i);
  std::vector<DropCandidate> candidates = numbered_candidates(rows);
  // Fatal on a mismatch, because the loop below uses the same index for rows and candidates.
  ASSERT_EQ(candidates.size(), 12u);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].entry, rows[i]);
    auto number = candidates[i].to_json()["number"];
    if (i < 9) {
      EXPECT_EQ(number, i + 1);
    } else {
      EXPECT_EQ(number, nullptr);
    }
  }
  // The number and the invalidation are independent: the candidate at index 3 keeps its number 4
  // after it is marked stale.
  candidates[3].invalidation = CandidateInvalidation::StaleGeneration;  // the row with id %3
  candidates[1].invalidation = CandidateInvalidation::Departed;
  // This row has the id "%3" from the loop and is otherwise local_row, so kLocalRow fits it
  // without change.
  EXPECT_EQ(
      to_compact_json(candidates[3].to_json()),
      R"({"number":4,"entry":)" + compact(kLocalRow) + R"(,"invalidation":"staleGeneration"})");
  EXPECT_EQ(candidates[1].to_json()["invalidation"], "departed");
  // A candidate that was not marked writes null, even though its neighbours on both sides were.
  EXPECT_EQ(candidates[2].to_json()["invalidation"], nullptr);
}

// Two entries that fill in opposite optional fields: the first has a file name and backup path,
// the second a transport and a last success time. Each absent field must still appear, as null.
TEST(HealthEntry, GoldenEntries) {
  HealthEntry storage{4,
                      HealthKind::StorageFileCorrupt,
                      "settings.json could not be read.",
                      "Tarnwick set it aside.",
                      "settings.json",
                      "/data/settings.json.bak",
                      std::nullopt,
                      std::nullopt};
  EXPECT_EQ(to_compact_json(storage.to_json()),
            R"({"id":4,"kind":"storageFileCorrupt","message":"settings.json could not be read.",)"
            R"("userAction":"Tarnwick set it aside.","fileName":"settings.json",)"
            R"("backupPath":"/data/settings.json.bak","transport":null,"lastSuccessAt":null})");

  // The id is 2^64 - 1, the largest 64-bit unsigned value. It must come out digit for digit, which
  // would fail if it passed through a signed or floating-point number on the way.
  HealthEntry transport{18446744073709551615u,
                        HealthKind::TransportForcedOnAbsent,
                        "m",
                        "u",
                        std::nullopt,
                        std::nullopt,
                        Transport::AppleTerminal,
                        "t"};
  EXPECT_EQ(to_compact_json(transport.to_json()),
            R"({"id":18446744073709551615,"kind":"transportForcedOnAbsent","message":"m",)"
            R"("userAction":"u","fileName":null,"backupPath":null,"transport":"appleTerminal",)"
            R"("lastSuccessAt":"t"})");
  // Names of two kinds that no entry above uses, checked directly without building an entry.
  EXPECT_EQ(json_name(HealthKind::UpdaterFailed), "updaterFailed");
  EXPECT_EQ(json_name(HealthKind::TelemetrySendFailed), "telemetrySendFailed");
}

// Puts at least one record in most of the lists and checks that each lands under its own key.
// Nested records are mainly compared with their own to_json, since other tests fix their exact
// form.
TEST(AppSnapshot, AFilledSnapshotNestsEachRecordInItsPlace) {
  AppSnapshot snapshot;
  snapshot.revision = 41;
  snapshot.sessions = {local_row()};
  snapshot.health = {HealthEntry{1, HealthKind::CaptureFailed, "m", "u", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt}};
  // The bundle and the empty feedback are named variables because DropInFlight holds references to
  // them; project copies both into the active drop.
  auto bundle = ContextBundle::try_from_items({ContextBundleItem::available("cap-1")});
  std::optional<ContextInputFeedback> no_feedback;
  snapshot.active_drop =
      ActiveDrop::project(DropInFlight{DropState::Captured, 3, *bundle, no_feedback, 0},
                          numbered_candidates({local_row()}), std::nullopt);
  snapshot.active_browse = ActiveBrowse{"browse-2", numbered_candidates({local_row()})};
  snapshot.last_scan_at = "2026-03-04T05:06:07.089+01:00";
  // The largest value of the 32-bit field, which must be written as the same positive number.
  snapshot.scan_period_ms = 4294967295u;
  snapshot.toasts = {Toast{9, ToastOutcome::Success, "Sent.", "", {}, ToastDwell::Success}};
  // The three calls below fill their lists through the helpers, each for the host "build", and the
  // checks at the end read the entry at index 0.
  set_state(snapshot.remote_host_checks, "build", RemoteCheckState{});
  set_scan_state(snapshot.remote_host_scans, "build",
                 RemoteScanOutcome{RemoteScanOutcome::TmuxMissing{}}.state("build", "t"));
  health_mut(snapshot.remote_host_health, "build");

  auto json = snapshot.to_json();
  // Reads the keys in the order the object holds them, so this fails on a wrong order as well as
  // on a missing or extra key.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "revision", "sessions", "aliases", "lastSuccessfulTarget", "sessionSlots",
                      "settings", "permissions", "health", "activeDrop", "activeBrowse",
                      "lastScanAt", "scanPeriodMs", "toasts", "remoteHostChecks", "remoteHostScans",
                      "remoteHostHealth"}));

  EXPECT_EQ(json["revision"], 41);
  EXPECT_EQ(json["sessions"][0], local_row().to_json());
  // The alias list stays empty even in a filled snapshot, and must still be written as [] rather
  // than null.
  EXPECT_EQ(json["aliases"], support::Json::array());
  EXPECT_EQ(json["health"][0], snapshot.health[0].to_json());
  EXPECT_EQ(json["activeDrop"], snapshot.active_drop->to_json());
  // Drop number 3 becomes "drop-3". Its failure is null because the drop is in state Captured and
  // has no cause.
  EXPECT_EQ(json["activeDrop"]["dropId"], "drop-3");
  EXPECT_EQ(json["activeDrop"]["failure"], nullptr);
  // The only row in the list gets number 1, and with no invalidation set the key is still written,
  // as null.
  EXPECT_EQ(to_compact_json(json["activeBrowse"]),
            R"({"browseId":"browse-2","candidates":[{"number":1,"entry":)" + compact(kLocalRow) +
                R"(,"invalidation":null}]})");
  EXPECT_EQ(json["lastScanAt"], "2026-03-04T05:06:07.089+01:00");
  EXPECT_EQ(json["scanPeriodMs"], 4294967295u);
  EXPECT_EQ(json["toasts"][0]["id"], 9);
  // A default RemoteCheckState is written as "checking".
  EXPECT_EQ(to_compact_json(json["remoteHostChecks"]),
            R"([{"alias":"build","state":{"state":"checking"}}])");
  // The outcome TmuxMissing appears under the different name "noTmux".
  EXPECT_EQ(json["remoteHostScans"][0]["state"]["state"], "noTmux");
  // health_mut was called only for its effect on the list: the host has an entry, whose "verify"
  // is null because nothing was set on it.
  EXPECT_EQ(json["remoteHostHealth"][0]["verify"], nullptr);
}

}  // namespace
}  // namespace tarnwick::core
