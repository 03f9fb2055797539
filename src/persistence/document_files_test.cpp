// Round trips of the documents whose bodies the core reads and writes: a file on disk is
// loaded, saved again unchanged, and must come back byte for byte.

#include <gtest/gtest.h>

#include "src/persistence/aliases_file.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/history_file.hpp"
#include "src/persistence/last_target_file.hpp"
#include "src/persistence/session_slots_file.hpp"
#include "src/persistence/settings_file.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;

// The text must already be in the exact form the saver writes, including key order, spacing and
// the final newline, because the saved bytes are compared with it. The helper returns void because
// the ASSERT macros leave a function with a plain return; a failure therefore ends this call only,
// not the test that made it.
template <DomainFile Kind>
void expect_round_trip(std::string_view text) {
  TestDataDir data;
  data.write(Kind::kFileName, text);
  auto loaded = read::load<Kind>(data.dir());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().debug();
  // A load that migrated or recovered the file also has a value, so the status is checked too.
  // Without this check a replaced document would show up only as a confusing difference in the
  // bytes.
  ASSERT_EQ(loaded->status, LoadStatus::loaded()) << loaded->status.debug();
  // The folder flush guards against a crash, not against wrong contents, so the tests skip it.
  ASSERT_TRUE(atomic_write::save<Kind>(data.dir(), loaded->document, DirectoryFlush::Skip));
  EXPECT_EQ(data.read(Kind::kFileName), text);
}

// The history is written on one line: a thousand records with long notes make a large
// file.
TEST(DocumentFiles, HistoryComesBackByteForByteWithKeptKeys) {
  // The kept keys sit at two levels: "note" inside the record, and "Zeta" and "alpha" beside the
  // records. They are written after the known keys, and "Zeta" comes before "alpha" because
  // capitals sort first in byte order.
  expect_round_trip<HistoryFile>(
      R"({"schemaVersion":1,"records":[{"dropId":"drop-7","captureIds":["cap-00000000000000a1"],)"
      R"("target":null,"legacyTarget":{"displayText":"api"},"at":"2026-12-13T19:20:56.123+00:00",)"
      R"("action":"attachAndSend","result":"retriedLater","attempts":["delivered"],)"
      R"("prompt":"look here","note":true}],"Zeta":1,"alpha":[]})"
      "\n");
}

// A history an earlier version wrote indented, past the 16 MiB it then read back: a
// thousand Drops whose notes hold about 17,500 characters each. It loads whole, and what
// is saved of it loads again.
TEST(DocumentFiles, ALargeHistoryOfLongNotesIsReadWhole) {
  support::Json records = support::Json::array();
  // Each prompt is 17,400 letters, ten characters of quoted text and line breaks, and one to three
  // digits, so the prompts alone pass 17.4 million bytes against a 16 MiB limit of 16,777,216.
  for (int i = 0; i < 1000; ++i) {
    records.push_back(
        {{"dropId", "drop-" + std::to_string(i)},
         {"captureIds", {"cap-" + std::to_string(i)}},
         {"target", nullptr},
         {"at", "2026-12-13T19:20:56.123+00:00"},
         {"action", "attachOnly"},
         {"result", "done"},
         {"attempts", {"delivered"}},
         {"prompt", std::string(17'400, 'n') + "\n\"quoted\"\n" + std::to_string(i)}});
  }
  const std::string text = support::to_pretty_json({{"schemaVersion", 1}, {"records", records}});
  // Guards the premise: were the text within the default limit, loading it would prove nothing
  // about the history's own, larger one.
  ASSERT_GT(text.size(), kDefaultMaxDocumentBytes);
  TestDataDir data;
  data.write(HistoryFile::kFileName, text);

  auto loaded = read::load<HistoryFile>(data.dir());

  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->status, LoadStatus::loaded());
  EXPECT_FALSE(loaded->notice.has_value());
  // The count and the last prompt together show that nothing was cut from the end and that the
  // escaped quotes and line breaks were decoded.
  ASSERT_EQ(loaded->document.records.size(), 1000u);
  EXPECT_EQ(loaded->document.records[999].prompt, std::string(17'400, 'n') + "\n\"quoted\"\n999");
  ASSERT_TRUE(atomic_write::save<HistoryFile>(data.dir(), loaded->document, DirectoryFlush::Skip));
  // The save writes one line without the indentation, so the same records take fewer bytes than
  // the text that was loaded.
  EXPECT_LT(data.read(HistoryFile::kFileName).size(), text.size());
  auto again = read::load<HistoryFile>(data.dir());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, LoadStatus::loaded());
  EXPECT_EQ(again->document, loaded->document);
}

// Drops pushed onto a history of long notes at its bound are all written and read back:
// the oldest records give way, and the size the core measures is the size written, byte
// for byte, whatever the notes' characters are escaped as.
TEST(DocumentFiles, AHistoryAtItsBoundTakesEveryDropAndIsReadBack) {
  const auto noted = [](int drop, std::string note) {
    core::HistoryRecord record;
    record.drop_id = "drop-" + std::to_string(drop);
    record.capture_ids = {"cap-" + std::to_string(drop)};
    record.at = "2026-12-13T19:20:56.123+00:00";
    record.result = core::HistoryResult::Known::Done;
    record.prompt = std::move(note);
    return record;
  };
  core::HistoryDocument history;
  // A kept key counts towards the stored size as well. Its value has a letter beyond ASCII and a
  // tab, so the measurement has to follow the writer's escaping here too.
  history.kept["zeta"] = support::Json::object({{"fromANewerVersion", "\u00e9\t"}});
  // The ids run from drop-0 to drop-599 in order, so an id equals the record's starting position;
  // the last check relies on this. The notes alone come to 24.6 million bytes.
  for (int i = 0; i < 600; ++i) history.records.push_back(noted(i, std::string(41'000, 'n')));
  auto rendered = atomic_write::render<HistoryFile>(history);
  ASSERT_TRUE(rendered) << rendered.error().display();
  ASSERT_LT(rendered->size(), HistoryFile::kMaxBytes);
  // The letter n takes one byte in the file, so this leaves the history exactly 300 bytes short of
  // its bound. The first note pushed below is far longer than that, so it cannot fit unless an old
  // record goes.
  history.records.back().prompt->append(HistoryFile::kMaxBytes - 300 - rendered->size(), 'n');

  // Quotes, line breaks, a control character and letters beyond ASCII, each written in
  // its own way.
  const std::string mixed = "\"quoted\"\nline\x01\u00e9\u2026\U0001F600 ";
  // Adds up what each push reports as removed for size, to be compared with the records really
  // left at the end.
  std::size_t removed = 0;
  for (int i = 0; i < 30; ++i) {
    // Names the push in any failure message, since the same checks run 30 times.
    SCOPED_TRACE(i);
    std::string note;
    while (note.size() < 20'000) note += mixed;
    // The mixed text is 24 bytes in UTF-8, so the note stops at 834 copies, 20,016 bytes, before
    // escaping makes it longer in the file. The ids start at 1000 so that they cannot be mistaken
    // for the first 600.
    removed += history.push(noted(1000 + i, note)).removed_for_size;
    rendered = atomic_write::render<HistoryFile>(history);
    ASSERT_TRUE(rendered) << rendered.error().display();
    // Checked after every push, because a measure that drifted from the written size would let the
    // history outgrow its bound or drop records too early.
    EXPECT_EQ(rendered->size(), history.stored_bytes());
  }
  EXPECT_GT(removed, 0u);
  // 600 records at first and 30 pushed make 630; a record lost without being reported, or reported
  // without being removed, breaks the sum.
  ASSERT_EQ(history.records.size(), 630u - removed);
  // Removal takes the oldest first: if three had gone, drop-0 to drop-2 would be missing and
  // drop-3 would be at the front.
  EXPECT_EQ(history.records.front().drop_id, "drop-" + std::to_string(removed));

  TestDataDir data;
  ASSERT_TRUE(atomic_write::save<HistoryFile>(data.dir(), history, DirectoryFlush::Skip));
  auto loaded = read::load<HistoryFile>(data.dir());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->status, LoadStatus::loaded());
  EXPECT_EQ(loaded->document, history);
}

// The agents are ordered as text, not by number: "%10" comes before "%2" because the character 1
// sorts before 2. An agent name such as "someFutureAgent", the extra "pinned" key and the
// top-level "extra" must all survive the save.
TEST(DocumentFiles, AliasesComeBackByteForByteWithKeptKeys) {
  expect_round_trip<AliasesFile>(R"({
  "schemaVersion": 1,
  "manualAgents": {
    "tmux:default:%10": {
      "agent": "codex",
      "designatedAt": "2026-12-01T08:00:00.000+01:00"
    },
    "tmux:default:%2": {
      "agent": "someFutureAgent",
      "designatedAt": "2026-12-02T08:00:00.000+01:00",
      "pinned": true
    }
  },
  "extra": {
    "b": 1
  }
}
)");
}

// The text comes from the core's own file_text(), so this checks that loading and saving agree
// with it, rather than fixing the layout in a literal.
TEST(DocumentFiles, SettingsComeBackByteForByte) {
  core::Settings settings;
  settings.vim_mode = true;
  settings.remote_hosts.push_back({"build-host", "Build", "2026-12-01T08:00:00.000+01:00"});
  expect_round_trip<SettingsFile>(settings.file_text());
}

// Unlike the history and the aliases, the settings do not keep unknown keys, so the saved file is
// compared with the document's own text and not with the input. The vimMode check shows that the
// rest of the body was still read.
TEST(DocumentFiles, SettingsDropUnknownKeysAndForgetFirstUseNotices) {
  TestDataDir data;
  data.write(SettingsFile::kFileName,
             R"({"schemaVersion":1,"vimMode":true,"someday":1,"firstUseNoticesShown":["%1#1"]})");
  auto loaded = read::load<SettingsFile>(data.dir());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->document.vim_mode);
  EXPECT_TRUE(loaded->document.first_use_notices_shown.empty());
  ASSERT_TRUE(atomic_write::save<SettingsFile>(data.dir(), loaded->document, DirectoryFlush::Skip));
  EXPECT_EQ(data.read(SettingsFile::kFileName), loaded->document.file_text());
}

// The old fields are carried over one by one: "/shots/a.png" leaves only its file name in
// legacyCaptureNames, the alias becomes the legacy target's display text, and "success" becomes
// "done". What version zero did not hold is written as null or an empty list.
TEST(DocumentFiles, AVersionZeroHistoryIsSavedAsVersionOne) {
  TestDataDir data;
  data.write(HistoryFile::kFileName,
             R"({"schemaVersion":0,"records":[{"capturePath":"/shots/a.png","alias":"api",)"
             R"("time":"2025-01-02T03:04:05.000+00:00","result":"success"}]})");
  auto loaded = read::load<HistoryFile>(data.dir());
  ASSERT_TRUE(loaded.has_value());
  // The status carries the version the file had, here 0, not the one it was brought up to.
  EXPECT_EQ(loaded->status, LoadStatus::migrated_forward(0));
  ASSERT_TRUE(atomic_write::save<HistoryFile>(data.dir(), loaded->document, DirectoryFlush::Skip));
  EXPECT_EQ(data.read(HistoryFile::kFileName),
            R"({"schemaVersion":1,"records":[{"dropId":null,"captureIds":[],"target":null,)"
            R"("legacyTarget":{"displayText":"api"},"legacyCaptureNames":["a.png"],)"
            R"("at":"2025-01-02T03:04:05.000+00:00","action":null,"result":"done","attempts":[]}]})"
            "\n");
}

// The JSON and its version are valid, but the agent is a number, so it is the body that cannot be
// read. Recovery still counts as a successful load: it gives an empty document and keeps the old
// file under a .bak name.
TEST(DocumentFiles, AnUnreadableAliasesFileIsSetAside) {
  TestDataDir data;
  data.write(AliasesFile::kFileName, R"({"schemaVersion":1,"manualAgents":{"s":{"agent":5}}})");
  auto loaded = read::load<AliasesFile>(data.dir());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->status, LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody));
  EXPECT_TRUE(loaded->document.manual_agents.empty());
  EXPECT_TRUE(data.exists("aliases.json.bak"));
}

// The null remoteHost must be written out, not left out, for the bytes to match.
TEST(DocumentFiles, LastTargetComesBackByteForByte) {
  expect_round_trip<LastTargetFile>(R"({
  "schemaVersion": 1,
  "lastSuccess": {
    "descriptor": {
      "key": {
        "transport": "tmux",
        "id": "tmux:default:%1",
        "generation": 1
      },
      "physical": {
        "tty": "/dev/pts/3",
        "pid": 500
      }
    },
    "display": {
      "title": "work",
      "windowName": "editor",
      "container": "",
      "cwd": "/srv/api",
      "agent": "unknown",
      "locality": "local",
      "remoteHost": null
    }
  }
}
)");
  // No target yet is stored as an explicit null. Each call makes its own data folder, so the first
  // file plays no part here.
  expect_round_trip<LastTargetFile>(R"({
  "schemaVersion": 1,
  "lastSuccess": null
}
)");
}

// Slots 3 and 9 are not adjacent: each entry carries its own number, so gaps need no filler and a
// slot is not known by its place in the list.
TEST(DocumentFiles, SessionSlotsComeBackByteForByte) {
  expect_round_trip<SessionSlotsFile>(R"({
  "schemaVersion": 1,
  "slots": [
    {
      "slot": 3,
      "record": {
        "descriptor": {
          "key": {
            "transport": "tmux",
            "id": "tmux:default:%1",
            "generation": 1
          },
          "physical": {
            "tty": "/dev/pts/3",
            "pid": 500
          }
        },
        "display": {
          "title": "work",
          "windowName": "editor",
          "container": "",
          "cwd": "/srv/api",
          "agent": "unknown",
          "locality": "local",
          "remoteHost": null
        }
      }
    },
    {
      "slot": 9,
      "record": {
        "descriptor": {
          "key": {
            "transport": "tmux",
            "id": "tmux:default:%7",
            "generation": 1
          },
          "physical": {
            "tty": "/dev/pts/3",
            "pid": 500
          }
        },
        "display": {
          "title": "work",
          "windowName": "editor",
          "container": "",
          "cwd": "/srv/api",
          "agent": "unknown",
          "locality": "local",
          "remoteHost": null
        }
      }
    }
  ]
}
)");
  // With no slots the list is still written, as an empty pair of brackets on one line.
  expect_round_trip<SessionSlotsFile>(R"({
  "schemaVersion": 1,
  "slots": []
}
)");
}

}  // namespace
}  // namespace tarnwick::persistence
