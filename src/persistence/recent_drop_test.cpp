/*
 * Checks the resend verdict on its own, then whole rows projected from records given as stored
 * JSON. The verdict table covers each outcome and the precedence between them; the row tests
 * compare a modern record as complete text and an old, image-less one field by field.
 */
#include "src/persistence/recent_drop.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::persistence {
namespace {

using core::ContextBundleAvailability;
using core::ContextBundleItem;
using Kind = RecentDropResend::Kind;

// Reads the record through from_json, so unknown names and extra keys arrive as they would from a
// stored file. The text must be valid JSON, because the parse result is dereferenced directly.
core::HistoryRecord stored(std::string_view json) {
  auto record = core::HistoryRecord::from_json(*support::parse_json(json), "$");
  EXPECT_TRUE(record) << record.error().message;
  return *record;
}

// Available is the default, so a case spells out only the items that deviate from it.
ContextBundleItem item(
    std::string id, ContextBundleAvailability availability = ContextBundleAvailability::Available) {
  return {std::move(id), availability};
}

TEST(RecentDropResend, Verdicts) {
  using Items = std::vector<ContextBundleItem>;
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    Ids ids;
    bool legacy_names;
    Items items;
    Kind verdict;
  };
  // Each case is built to be decided by one rule. "legacy names win" would be ready without its
  // flag, and "same id twice" passes the size and position checks, so only the bundle's own check
  // can refuse it.
  const Case cases[] = {
      {"no capture id", {}, false, {}, Kind::Legacy},
      {"legacy names win", {"cap-1"}, true, {item("cap-1")}, Kind::Legacy},
      {"all present", {"cap-1", "cap-2"}, false, {item("cap-1"), item("cap-2")}, Kind::Ready},
      {"second file gone",
       {"cap-1", "cap-2"},
       false,
       {item("cap-1"), item("cap-2", ContextBundleAvailability::MissingFile)},
       Kind::ImagesUnavailable},
      // A share that did not answer may answer later.
      {"second file did not answer",
       {"cap-1", "cap-2"},
       false,
       {item("cap-1"), item("cap-2", ContextBundleAvailability::Unreachable)},
       Kind::ImagesUnreachable},
      // One image gone for good outweighs one that may come back.
      {"one did not answer, one gone",
       {"cap-1", "cap-2"},
       false,
       {item("cap-1", ContextBundleAvailability::Unreachable),
        item("cap-2", ContextBundleAvailability::UnknownCapture)},
       Kind::ImagesUnavailable},
      {"store not open",
       {"cap-1"},
       false,
       {item("cap-1", ContextBundleAvailability::ValidationFailed)},
       Kind::ImagesUnavailable},
      {"too few items", {"cap-1", "cap-2"}, false, {item("cap-1")}, Kind::ImagesUnavailable},
      {"items out of order",
       {"cap-1", "cap-2"},
       false,
       {item("cap-2"), item("cap-1")},
       Kind::ImagesUnavailable},
      {"same id twice",
       {"cap-1", "cap-1"},
       false,
       {item("cap-1"), item("cap-1")},
       Kind::ImagesUnavailable},
  };
  for (const Case& c : cases) {
    // The case name is added to the message, since all cases share this one expectation.
    EXPECT_EQ(RecentDropResend::judge(c.ids, c.legacy_names, c.items).kind, c.verdict) << c.name;
  }
}

TEST(RecentDrop, AFullRowWithEveryKey) {
  // "retriedLater" and "retried" are not known names, the prompt is two spaces, and "zeta" is not
  // a field of the record; the row has to cope with all of them.
  const auto record = stored(R"({
    "dropId": "drop-7", "captureIds": ["cap-a1", "cap-b2"],
    "target": {"descriptor": {"key": {"transport": "sshTmux", "id": "h:%1", "generation": 2},
                              "physical": {"tty": null, "pid": null}},
               "display": {"title": "api", "windowName": "w", "container": "c", "cwd": "/src",
                           "agent": "codex", "locality": "remoteShell",
                           "remoteHost": {"alias": "box", "label": null}}},
    "legacyTarget": null, "at": "2026-12-13T19:20:56.123+00:00", "action": "attachAndSend",
    "result": "retriedLater", "attempts": ["delivered", "retried"], "prompt": "  ",
    "zeta": 1})");
  // One available and one unknown capture lead to "imagesUnavailable" for the row as a whole.
  const RecentDrop row = RecentDrop::project(
      record, {item("cap-a1"), item("cap-b2", ContextBundleAvailability::UnknownCapture)});
  // The complete text is compared, which fixes the key order and shows that absent values are
  // written as null and not left out. It also shows that "action", "zeta" and the target's
  // descriptor id are not passed on.
  EXPECT_EQ(
      support::to_compact_json(row.to_json()),
      R"({"key":{"at":"2026-12-13T19:20:56.123+00:00","dropId":"drop-7","captureIds":["cap-a1","cap-b2"],"legacyCaptureNames":[]},)"
      R"("dropId":"drop-7","at":"2026-12-13T19:20:56.123+00:00","result":"unknown",)"
      R"("target":{"transport":"sshTmux","display":{"title":"api","windowName":"w","container":"c","cwd":"/src","agent":"codex","locality":"remoteShell","remoteHost":{"alias":"box","label":null}}},)"
      R"("legacyTargetText":null,"captureIds":["cap-a1","cap-b2"],"legacyCaptureNames":[],)"
      R"("items":[{"captureId":"cap-a1","availability":"available"},{"captureId":"cap-b2","availability":"unknownCapture"}],)"
      R"("attempts":["delivered","unknown"],"prompt":"  ","templateDraft":null,"resend":"imagesUnavailable"})");
  // The stored record keeps what the row shows as unknown.
  EXPECT_EQ(record.attempts[1].text(), "retried");
}

TEST(RecentDrop, AnOldRecordWithoutImages) {
  // The form an old record takes after conversion: no drop id, no capture ids, and the target and
  // image known only as text.
  const auto record = stored(R"({"dropId": null, "captureIds": [], "target": null,
    "legacyTarget": {"displayText": "api"}, "legacyCaptureNames": ["a.png"],
    "at": "2025-01-02T03:04:05.000+00:00", "action": null, "result": "done", "attempts": [],
    "prompt": "fix the {bug}"})");
  // With no capture ids there is nothing to look up, so the item list is empty.
  const RecentDrop row = RecentDrop::project(record, {});
  // Two conditions hold here, the empty id list and the legacy name; either alone gives Legacy.
  EXPECT_EQ(row.resend.kind, Kind::Legacy);
  const support::Json json = row.to_json();
  EXPECT_TRUE(json.at("target").is_null());
  EXPECT_TRUE(json.at("dropId").is_null());
  // The old free text is carried in its own key, so a reader can tell it from a real target, which
  // is null here.
  EXPECT_EQ(json.at("legacyTargetText"), "api");
  EXPECT_EQ(json.at("result"), "done");
  EXPECT_EQ(json.at("resend"), "legacy");
  // An assertion that stops the test, because the next line dereferences the draft. A prompt
  // containing braces still yields one.
  ASSERT_TRUE(row.template_draft);
  EXPECT_EQ(json.at("templateDraft"), row.template_draft->to_json());
}

}  // namespace
}  // namespace tarnwick::persistence
