/*
 * Checks how history records and their parts are read from JSON and written back. The helpers feed
 * JSON text through HistoryRecord::from_json with "$" as the root path, and the tests then compare
 * the rewritten text, the values in memory or the path of the error. Full texts are compared where
 * key order and null handling matter. The later tests cover the accepted and refused forms of the
 * enumerations, and end with a table of broken records.
 */
#include "core/model/history/history_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_fixture.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

support::JsonResult<HistoryRecord> read(const Json& value) {
  return HistoryRecord::from_json(value, "$");
}
support::JsonResult<HistoryRecord> read_text(std::string_view text) {
  return read(support::parse_fixture(text));
}

// Reads a record and writes it back as a file holds it.
std::string rewritten(std::string_view text) {
  // A failed read comes back as text too, so the comparison in the calling test fails and shows
  // the reason in place of the expected JSON.
  auto record = read_text(text);
  if (!record) return "read failed: " + record.error().describe();
  return support::to_pretty_json(record->to_json());
}

// Uses a null "pid" and an SSH transport, so one fixture covers an absent physical value and a
// name from the end of the transport list.
constexpr std::string_view kDescriptor =
    R"({"key": {"transport": "sshTmux", "id": "%3", "generation": 2},
        "physical": {"tty": "/dev/pts/4", "pid": null}})";
// "colour" is not a display field and must vanish on rewriting. "label" is missing from the remote
// host and must come back as null.
constexpr std::string_view kDisplay =
    R"({"title": "work", "windowName": "editor", "container": "build-host",
        "cwd": "/home/ana/src", "agent": "codex", "locality": "remoteShell",
        "remoteHost": {"alias": "build-host"}, "colour": "teal"})";

// A valid record with one member set to `value` (given as JSON text).
Json record_with(const std::string& key, std::string_view value) {
  // The base holds just the two required members, so an error in a test that uses it comes from
  // the member set below. Passing "result" as the key replaces the valid value.
  Json record =
      support::parse_fixture(R"({"at": "2025-03-04T10:11:12.345+01:00", "result": "done"})");
  record[key] = support::parse_fixture(value);
  return record;
}

// One input exercises several rules at once. The action 1 is written by name as "attachAndSend"
// and the attempt 1 as "attached", while "Done" and "retried" are not known names and pass through
// unchanged.
TEST(HistoryRecord, FullRecordIsWrittenBackInStoredOrderWithKeptKeysLast) {
  // Keys arrive out of order, enumerations in several accepted forms, unknown keys at
  // the record level (kept) and inside the target (dropped).
  const std::string input = std::string(R"({
    "note": {"b": 1, "a": [true]},
    "prompt": "look at the margin",
    "attempts": [1, "delivered", "retried"],
    "result": "Done",
    "action": 1,
    "at": "2025-03-04T10:11:12.345+01:00",
    "Zed": "z",
    "target": {"display": )") +
                            std::string(kDisplay) + R"(, "descriptor": )" +
                            std::string(kDescriptor) +
                            R"(, "pinned": true},
    "captureIds": ["cap-00000000000000a1", "cap-00000000000000b2"],
    "dropId": "drop-12"
  })";

  // "Zed" precedes "note" because the kept keys go in byte order and an uppercase Z sorts before a
  // lowercase n. Only the top level is sorted: inside "note", "b" stays ahead of "a" as it was
  // given.
  EXPECT_EQ(rewritten(input), R"({
  "dropId": "drop-12",
  "captureIds": [
    "cap-00000000000000a1",
    "cap-00000000000000b2"
  ],
  "target": {
    "descriptor": {
      "key": {
        "transport": "sshTmux",
        "id": "%3",
        "generation": 2
      },
      "physical": {
        "tty": "/dev/pts/4",
        "pid": null
      }
    },
    "display": {
      "title": "work",
      "windowName": "editor",
      "container": "build-host",
      "cwd": "/home/ana/src",
      "agent": "codex",
      "locality": "remoteShell",
      "remoteHost": {
        "alias": "build-host",
        "label": null
      }
    }
  },
  "at": "2025-03-04T10:11:12.345+01:00",
  "action": "attachAndSend",
  "result": "Done",
  "attempts": [
    "attached",
    "delivered",
    "retried"
  ],
  "prompt": "look at the margin",
  "Zed": "z",
  "note": {
    "b": 1,
    "a": [
      true
    ]
  }
}
)");
}

// Looks at the values in memory, which the rewritten text can't fully show: whether a name was
// recognised, and that `at` accepts text that is no time at all.
TEST(HistoryRecord, ReadsValuesAsTheyWereStored) {
  auto record =
      read_text(R"({"at": "not a time at all", "result": "Done", "action": {"attachOnly": null},
                         "attempts": [1, "delivered", "retried"], "legacyTarget": ["old alias"],
                         "legacyCaptureNames": ["Screen Shot 1.png"]})");
  // Stops the test here on a failed read, since the lines below dereference the record.
  ASSERT_TRUE(record) << record.error().describe();
  EXPECT_EQ(record->at, "not a time at all");
  // Names are matched with case, so "Done" is not the known result "done"; it has no known value
  // but keeps its text.
  EXPECT_EQ(record->result.known(), std::nullopt);
  EXPECT_EQ(record->result.text(), "Done");
  EXPECT_EQ(record->action, HistoryAction(HistoryAction::Known::AttachOnly));
  ASSERT_EQ(record->attempts.size(), 3u);
  EXPECT_EQ(record->attempts[0].known(), HistoryAttemptOutcome::Known::Attached);
  EXPECT_EQ(record->attempts[1].known(), HistoryAttemptOutcome::Known::Delivered);
  EXPECT_EQ(record->attempts[2].text(), "retried");
  // The one-element array form gives the same value as {"displayText": "old alias"}.
  EXPECT_EQ(record->legacy_target, LegacyTarget{"old alias"});
  EXPECT_EQ(record->legacy_capture_names, std::vector<std::string>{"Screen Shot 1.png"});
}

TEST(HistoryRecord, AbsentValuesAreWrittenAsNullOrLeftOut) {
  // The smallest record as written: four members stay as null or [], while the legacy target, the
  // legacy names and the prompt leave no key behind.
  constexpr std::string_view kMinimalForm = R"({
  "dropId": null,
  "captureIds": [],
  "target": null,
  "at": "t",
  "action": null,
  "result": "done",
  "attempts": []
}
)";
  // The second input spells out each absent value as null or [] and gives the result as the number
  // 0. Both inputs must come out byte for byte the same.
  for (std::string_view input : {
           std::string_view(R"({"at": "t", "result": "done"})"),
           std::string_view(R"({"dropId": null, "target": null, "legacyTarget": null,
                                "action": null, "prompt": null, "legacyCaptureNames": [],
                                "captureIds": [], "attempts": [], "at": "t", "result": 0})"),
       }) {
    EXPECT_EQ(rewritten(input), kMinimalForm) << input;
  }
}

// The unknown key "x" inside the legacy target is dropped, unlike an unknown key of the record
// itself. The result "unknown" is a regular name here and is written back as such.
TEST(HistoryRecord, LegacyRecordKeepsItsNamesAndTargetText) {
  EXPECT_EQ(rewritten(R"({"at": "t", "result": "unknown", "legacyTarget": {"displayText": "dev",
                          "x": 1}, "legacyCaptureNames": ["a.png", "b.png"]})"),
            R"({
  "dropId": null,
  "captureIds": [],
  "target": null,
  "legacyTarget": {
    "displayText": "dev"
  },
  "legacyCaptureNames": [
    "a.png",
    "b.png"
  ],
  "at": "t",
  "action": null,
  "result": "unknown",
  "attempts": []
}
)");
}

// Reads the same target once as an object and once as [descriptor, display], and expects equal
// values. The two checks after that pin actual contents, so that two equally wrong reads would not
// pass.
TEST(HistoryRecord, TargetMayBeGivenAsAPair) {
  auto as_object =
      read(record_with("target", std::string(R"({"descriptor": )") + std::string(kDescriptor) +
                                     R"(, "display": )" + std::string(kDisplay) + "}"));
  auto as_pair = read(
      record_with("target", "[" + std::string(kDescriptor) + ", " + std::string(kDisplay) + "]"));
  ASSERT_TRUE(as_object) << as_object.error().describe();
  ASSERT_TRUE(as_pair) << as_pair.error().describe();
  ASSERT_TRUE(as_pair->target);
  EXPECT_EQ(as_pair->target, as_object->target);
  EXPECT_EQ(as_pair->target->descriptor.key.transport, Transport::SshTmux);
  EXPECT_EQ(as_pair->target->display.remote_host, (RemoteHostDisplay{"build-host", std::nullopt}));
}

// A value may come as a name, as an ordinal or as an object with one known name set to null.
// Whatever the form, it is written back as plain text: 4 becomes "unknown" and {"abandoned": null}
// becomes "abandoned".
TEST(HistoryOpenEnum, AcceptedForms) {
  struct Case {
    std::string_view json;
    std::string_view text;
    bool known;
  };
  // The empty string is accepted as an unrecognised name; unrecognised text is refused only in the
  // object form, as the next test shows.
  const Case cases[] = {
      {R"("done")", "done", true},
      {R"("unknown")", "unknown", true},  // the known result, not an unknown value
      {R"("Done")", "Done", false},
      {R"("")", "", false},
      {"4", "unknown", true},
      {"0", "done", true},
      {R"({"abandoned": null})", "abandoned", true},
  };
  for (const auto& c : cases) {
    auto result = HistoryResult::from_json(support::parse_fixture(c.json), "$");
    ASSERT_TRUE(result) << c.json << ": " << result.error().describe();
    EXPECT_EQ(result->text(), c.text) << c.json;
    EXPECT_EQ(result->known().has_value(), c.known) << c.json;
    EXPECT_EQ(result->to_json(), Json(std::string(c.text))) << c.json;
  }
  // 7 is the highest ordinal accepted for an attempt and 1 the highest for an action; the next
  // test refuses 8 and 2.
  EXPECT_EQ(HistoryAttemptOutcome::from_json(support::parse_fixture("7"), "$"),
            HistoryAttemptOutcome(HistoryAttemptOutcome::Known::Cancelled));
  EXPECT_EQ(HistoryAction::from_json(support::parse_fixture("1"), "$"),
            HistoryAction(HistoryAction::Known::AttachAndSend));
}

// Ordinals must be whole numbers in range, so 5, -1 and 1.0 all fail for a result whose last
// ordinal is 4. The object form needs exactly one key, a known name and a null value, which rules
// out "Done", the value 1, two keys and {}.
TEST(HistoryOpenEnum, RefusedForms) {
  for (std::string_view json :
       {"5", "-1", "1.0", "true", "null", R"(["done"])", R"({"Done": null})", R"({"done": 1})",
        R"({"done": null, "failed": null})", "{}"}) {
    EXPECT_FALSE(HistoryResult::from_json(support::parse_fixture(json), "$")) << json;
  }
  EXPECT_FALSE(HistoryAction::from_json(support::parse_fixture("2"), "$"));
  EXPECT_FALSE(HistoryAttemptOutcome::from_json(support::parse_fixture("8"), "$"));
}

// Each case breaks one rule and checks where the error is reported. A missing member or a refused
// key is reported at the object that should hold it, such as "$" when "at" is missing, while a bad
// value is reported at its own path, such as "$.at" for the number 5.
TEST(HistoryRecord, AnyBrokenRuleFailsTheRecord) {
  struct Case {
    Json record;
    std::string_view path;  // where the error is reported
  };
  const std::string descriptor(kDescriptor);
  const std::string display(kDisplay);
  // Joins a descriptor and a display, so a case can break one part while the other stays valid.
  auto target = [](std::string_view d, std::string_view s) {
    return std::string(R"({"descriptor": )") + std::string(d) + R"(, "display": )" +
           std::string(s) + "}";
  };
  // The bounds are chosen to fail by one step: the attempt 8 is just past the last ordinal, and
  // the pid 4294967296 is 2^32, one more than 32 bits hold. The session key with "socket" fails
  // because that object refuses unknown keys, where the target and display ignore them.
  const Case cases[] = {
      {support::parse_fixture(R"({"result": "done"})"), "$"},
      {support::parse_fixture(R"({"at": 5, "result": "done"})"), "$.at"},
      {support::parse_fixture(R"({"at": null, "result": "done"})"), "$.at"},
      {support::parse_fixture(R"({"at": "t"})"), "$"},
      {record_with("result", "null"), "$.result"},
      {record_with("captureIds", "null"), "$.captureIds"},
      {record_with("captureIds", "[1]"), "$.captureIds[0]"},
      {record_with("legacyCaptureNames", "null"), "$.legacyCaptureNames"},
      {record_with("attempts", "null"), "$.attempts"},
      {record_with("attempts", R"(["delivered", 8])"), "$.attempts[1]"},
      {record_with("action", "true"), "$.action"},
      {record_with("action", R"({"AttachOnly": null})"), "$.action"},
      {record_with("dropId", "12"), "$.dropId"},
      {record_with("prompt", "[]"), "$.prompt"},
      {record_with("legacyTarget", "{}"), "$.legacyTarget"},
      {record_with("legacyTarget", R"(["a", "b"])"), "$.legacyTarget"},
      {record_with("target", "{" + std::string(R"("descriptor": )") + descriptor + "}"),
       "$.target"},
      {record_with("target", "[" + descriptor + "]"), "$.target"},
      {record_with("target", target(R"({"key": {"transport": "tmux", "id": "%1", "generation": 0,
                                     "socket": "x"}, "physical": {}})",
                                    display)),
       "$.target.descriptor.key"},
      {record_with("target", target(R"({"key": {"transport": "Tmux", "id": "%1", "generation": 0},
                                     "physical": {}})",
                                    display)),
       "$.target.descriptor.key.transport"},
      {record_with("target", target(R"({"key": {"transport": "tmux", "id": "%1", "generation": -1},
                                     "physical": {}})",
                                    display)),
       "$.target.descriptor.key.generation"},
      {record_with("target", target(R"({"key": {"transport": "tmux", "id": "%1", "generation": 0},
                                     "physical": {"pid": 4294967296}})",
                                    display)),
       "$.target.descriptor.physical.pid"},
      {record_with("target", target(descriptor, R"({"title": "", "windowName": "", "container": "",
                                                 "agent": "codex", "locality": "local"})")),
       "$.target.display"},
      {record_with("target",
                   target(descriptor, R"({"title": "", "windowName": "", "container": "", "cwd": "",
                                       "agent": "gemini", "locality": "local"})")),
       "$.target.display.agent"},
      {record_with("target",
                   target(descriptor, R"({"title": "", "windowName": "", "container": "", "cwd": "",
                                       "agent": "codex", "locality": "local", "remoteHost": "h"})")),
       "$.target.display.remoteHost"},
      {Json::array(), "$"},
  };
  for (const auto& c : cases) {
    auto record = read(c.record);
    // An unexpected success stops the test before error() is called on a result that holds a
    // record.
    ASSERT_FALSE(record) << c.record.dump();
    EXPECT_EQ(record.error().path, c.path) << c.record.dump() << ": " << record.error().describe();
  }
}

}  // namespace
}  // namespace tarnwick::core
