/*
 * Checks how the settings record is written, read back, merged and given its first-use notices.
 * The writing tests compare exact text, so key order and layout count as much as values. The
 * reading tests parse a JSON text, pass it to from_json and mostly compare whole records, which
 * also shows a key that changed when it should not have. One record with its fields moved off
 * their defaults serves both the array reading and the merge tests.
 */
#include "core/model/settings/settings.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

// Takes the parsed value without a check, so the text given here has to be well-formed JSON; the
// failures tested below come from the record's reader, not from the parser.
Json parse(std::string_view text) { return support::parse_json(text).value(); }

support::JsonResult<Settings> read_settings(std::string_view text) {
  return Settings::from_json(parse(text));
}

// Every key differs from its default, so that copying any one key shows.
Settings all_changed() {
  // The array-form test spells out these same values by position, so a change here has to be made
  // there too.
  Settings s;
  s.automatic_update_checks = false;
  s.appearance = Appearance::Light;
  s.tmux_socket_paths = {"/tmp/a"};
  s.tmux_excluded_socket_paths = {"/tmp/b"};
  // Neighbouring activations alternate between ForcedOn and ForcedOff, so a reader that mixed up
  // two adjacent ones would give an unequal record.
  s.tmux_activation = TransportActivation::ForcedOn;
  s.iterm2_activation = TransportActivation::ForcedOff;
  s.apple_terminal_activation = TransportActivation::ForcedOn;
  s.ghostty_activation = TransportActivation::ForcedOff;
  s.cmux_activation = TransportActivation::ForcedOn;
  s.detect_only_activation = TransportActivation::ForcedOff;
  // The factory gives an optional, and 30 lies within 1 to 365, so it can be dereferenced. The
  // staging value below is 14, which differs both from this one and from the default 7, so
  // exchanging the two shows.
  s.retention_days = *RetentionDays::of(30);
  s.sort_recent_first = false;
  s.focus_after_attach = false;
  s.auto_select_sole_target = true;
  s.attach_and_send_enabled = true;
  s.injection_preview = true;
  s.first_use_notices_shown = {"%1#0"};
  s.default_prompt_template = "{image_path}";
  s.history_saves_prompt = true;
  s.telemetry_consent = TelemetryConsent::Declined;
  s.vim_mode = true;
  s.remote_hosts = {RemoteHostConfig{"devbox", std::nullopt, "2025-01-02T03:04:05.678+01:00"}};
  s.remote_staging_retention_days = *RetentionDays::of(14);
  // The next id alone, 9 instead of the default 1, is enough to make the library unequal; its
  // templates and slots stay empty.
  s.prompt_library.next_id = PromptTemplateId{9};
  s.attach_only_success_notice = true;
  s.diagnostic_log = DiagnosticLogLevel::Off;
  return s;
}

TEST(SettingsJson, DefaultsInKeyOrderForPages) {
  // An unset prompt template is written as null and empty lists as [], so a page finds the full
  // set of keys even in a default record.
  EXPECT_EQ(
      support::to_compact_json(Settings().to_json()),
      R"({"automaticUpdateChecks":true,"appearance":"dark","tmuxSocketPaths":[],)"
      R"("tmuxExcludedSocketPaths":[],"tmuxActivation":"auto","iterm2Activation":"auto",)"
      R"("appleTerminalActivation":"auto","ghosttyActivation":"auto","cmuxActivation":"auto",)"
      R"("detectOnlyActivation":"auto","retentionDays":7,"sortRecentFirst":true,)"
      R"("focusAfterAttach":true,"autoSelectSoleTarget":false,"attachAndSendEnabled":false,)"
      R"("injectionPreview":false,"firstUseNoticesShown":[],"defaultPromptTemplate":null,)"
      R"("historySavesPrompt":false,"telemetryConsent":"undecided","vimMode":false,)"
      R"("remoteHosts":[],"remoteStagingRetentionDays":7,)"
      R"("promptLibrary":{"templates":[],"slots":[],"nextId":1},)"
      R"("attachOnlySuccessNotice":false,"diagnosticLog":"standard"})");
}

TEST(SettingsJson, FileWithAPromptLibraryIsByteExact) {
  Settings s;
  s.appearance = Appearance::System;
  s.tmux_socket_paths = {"/tmp/tmux-501/default"};
  s.cmux_activation = TransportActivation::ForcedOff;
  s.retention_days = *RetentionDays::of(30);
  s.first_use_notices_shown = {"%3#2"};
  s.default_prompt_template = "Look:\n{image_path}";
  s.telemetry_consent = TelemetryConsent::Granted;
  s.remote_hosts = {RemoteHostConfig{"devbox", std::nullopt, "2025-01-02T03:04:05.678+01:00"}};
  s.remote_staging_retention_days = RetentionDays{7, true};  // the mark is never written
  // The curly quotes go into the file as they are, while the line feed in the body is written as
  // the escape \n.
  s.prompt_library.templates = {{PromptTemplateId{3}, "Review", "Check “this”:\n{image_path}"}};
  s.prompt_library.slots = {{2, PromptTemplateId{3}}};
  s.prompt_library.next_id = PromptTemplateId{4};
  s.diagnostic_log = DiagnosticLogLevel::Off;

  // In this raw string \n is a backslash and an n, just as the file holds it. The real line break
  // before the closing delimiter is the file's final line feed, so the delimiter can't move up to
  // the brace's line.
  const std::string expected = R"({
  "schemaVersion": 1,
  "automaticUpdateChecks": true,
  "appearance": "system",
  "tmuxSocketPaths": [
    "/tmp/tmux-501/default"
  ],
  "tmuxExcludedSocketPaths": [],
  "tmuxActivation": "auto",
  "iterm2Activation": "auto",
  "appleTerminalActivation": "auto",
  "ghosttyActivation": "auto",
  "cmuxActivation": "forcedOff",
  "detectOnlyActivation": "auto",
  "retentionDays": 30,
  "sortRecentFirst": true,
  "focusAfterAttach": true,
  "autoSelectSoleTarget": false,
  "attachAndSendEnabled": false,
  "injectionPreview": false,
  "firstUseNoticesShown": [
    "%3#2"
  ],
  "defaultPromptTemplate": "Look:\n{image_path}",
  "historySavesPrompt": false,
  "telemetryConsent": "granted",
  "vimMode": false,
  "remoteHosts": [
    {
      "alias": "devbox",
      "label": null,
      "addedAt": "2025-01-02T03:04:05.678+01:00"
    }
  ],
  "remoteStagingRetentionDays": 7,
  "promptLibrary": {
    "templates": [
      {
        "id": 3,
        "name": "Review",
        "body": "Check “this”:\n{image_path}"
      }
    ],
    "slots": [
      {
        "slot": 2,
        "template": 3
      }
    ],
    "nextId": 4
  },
  "attachOnlySuccessNotice": false,
  "diagnosticLog": "off"
}
)";
  EXPECT_EQ(s.file_text(), expected);

  // Read back (the reader skips "schemaVersion" like any unknown key): the same settings
  // apart from the notices, which are never read back, and the retention mark.
  Settings expected_back = s;
  expected_back.first_use_notices_shown.clear();
  // The file holds a plain 7, which is in range, so reading it sets no mark.
  expected_back.remote_staging_retention_days.normalized = false;
  EXPECT_EQ(read_settings(expected).value(), expected_back);
}

TEST(SettingsRead, ObjectMembers) {
  EXPECT_EQ(read_settings("{}").value(), Settings());

  // The comparison takes in the whole record, so it also shows that the keys left out of the text
  // kept their defaults.
  Settings system;
  system.appearance = Appearance::System;
  EXPECT_EQ(read_settings(R"({"appearance": "system"})").value(), system);
  EXPECT_EQ(read_settings(R"({"appearance": {"system": null}})").value(), system);

  // Unknown keys and the notice list are skipped whatever their values.
  EXPECT_EQ(
      read_settings(R"({"extra": {"x": [1]}, "Appearance": 5, "firstUseNoticesShown": ["%3#2"]})")
          .value(),
      Settings());
  EXPECT_EQ(read_settings(R"({"firstUseNoticesShown": 12})").value(), Settings());

  Settings prompt;
  prompt.default_prompt_template = "{image_path}";
  EXPECT_EQ(read_settings(R"({"defaultPromptTemplate": "{image_path}"})").value(), prompt);
  // A null reads as no template, the same as leaving the key out, whereas a null for a boolean key
  // fails the read.
  EXPECT_EQ(read_settings(R"({"defaultPromptTemplate": null})").value(), Settings());

  // The same leniency holds inside a host: the unknown member is skipped and the absent label
  // reads as none. The time "t" comes back as plain text, so reading does not require a real date.
  EXPECT_EQ(read_settings(R"({"remoteHosts": [{"alias": "devbox", "addedAt": "t", "other": 1}]})")
                .value()
                .remote_hosts,
            (std::vector<RemoteHostConfig>{{"devbox", std::nullopt, "t"}}));
}

TEST(SettingsRead, WrongTypesAndUnknownNamesFailTheWholeRead) {
  // The message is compared in full, with the path at its end. The path names the innermost bad
  // value and counts list entries from 0: in ["/a", 3] the 3 is reported at [1].
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"appearance": "Dark"})",
       "unknown variant `Dark`, expected one of `dark`, `light` or `system` at $.appearance"},
      {R"({"automaticUpdateChecks": null})",
       "invalid type: null, expected a boolean at $.automaticUpdateChecks"},
      {R"({"tmuxSocketPaths": ["/a", 3]})",
       "invalid type: integer `3`, expected a string at $.tmuxSocketPaths[1]"},
      {R"({"cmuxActivation": {"forcedOn": 1}})",
       "invalid type: integer `1`, expected unit variant at $.cmuxActivation.forcedOn"},
      {R"({"defaultPromptTemplate": 5})",
       "invalid type: integer `5`, expected a string at $.defaultPromptTemplate"},
      // The consent is read strictly by its own reader.
      {R"({"telemetryConsent": {"granted": null}})",
       "invalid type: map, expected a string at $.telemetryConsent"},
      {R"({"remoteHosts": {}})", "invalid type: map, expected a sequence at $.remoteHosts"},
      {R"({"promptLibrary": {"slots": [{"slot": 0, "template": 1}]}})",
       "session shortcut slot 0 is not 1 to 9 at $.promptLibrary.slots[0].slot"},
      {R"({"diagnosticLog": "verbose"})",
       "unknown variant `verbose`, expected one of `off` or `standard` at $.diagnosticLog"},
      {R"("settings")", R"(invalid type: string "settings", expected struct Settings at $)"},
  };
  for (const auto& c : cases) {
    auto result = read_settings(c.json);
    // Stops the test here if the read succeeded, since only a failed result has an error to
    // describe on the next lines.
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().describe(), c.message);
  }
}

TEST(SettingsRead, RetentionNeverFails) {
  struct Case {
    std::string_view value;
    RetentionDays expected;
  };
  const RetentionDays corrected{7, true};
  // Both ends of the range and the values just outside it, then numbers and types that are no
  // integer. 30.0 is corrected although it is whole, so the JSON number itself has to be an
  // integer. The last value is 2 to the power 64, one more than an unsigned 64-bit integer can
  // hold. The plain 7 shows that the mark, not the number, tells a corrected value from a chosen
  // one.
  const Case cases[] = {
      {"1", {1, false}},
      {"365", {365, false}},
      {"7", {7, false}},
      {"0", corrected},
      {"366", corrected},
      {"-5", corrected},
      {"30.5", corrected},
      {"30.0", corrected},
      {R"("30")", corrected},
      {"null", corrected},
      {"[30]", corrected},
      {R"({"d": 30})", corrected},
      {"18446744073709551616", corrected},
  };
  for (const auto& c : cases) {
    // The same value goes under both retention keys, so the two are held to one rule.
    const std::string json = std::string(R"({"vimMode": true, "retentionDays": )") +
                             std::string(c.value) + R"(, "remoteStagingRetentionDays": )" +
                             std::string(c.value) + "}";
    auto settings = read_settings(json);
    ASSERT_TRUE(settings) << json;
    EXPECT_EQ(settings->retention_days, c.expected) << c.value;
    EXPECT_EQ(settings->remote_staging_retention_days, c.expected) << c.value;
    EXPECT_TRUE(settings->vim_mode) << "the rest of the document is still read";
  }
}

TEST(SettingsRead, ArrayFormHoldsTheReadableKeysInOrder) {
  // 25 values: every key but "firstUseNoticesShown".
  const std::string all = R"([false, "light", ["/tmp/a"], ["/tmp/b"], "forcedOn", "forcedOff",
      "forcedOn", "forcedOff", "forcedOn", "forcedOff", 30, false, false, true, true, true,
      "{image_path}", true, "declined", true,
      [{"alias": "devbox", "label": null, "addedAt": "2025-01-02T03:04:05.678+01:00"}],
      14, {"nextId": 9}, true, "off"])";
  // The positions skip the notice list: the first 16 values match the first 16 keys, then the 17th
  // value, "{image_path}", belongs to the 18th key, "defaultPromptTemplate". The library is given
  // as {"nextId": 9} alone, and its absent lists read as empty.
  Settings expected = all_changed();
  expected.first_use_notices_shown.clear();
  EXPECT_EQ(read_settings(all).value(), expected);

  // Missing trailing values take their defaults; a 26th value fails.
  Settings two;
  two.automatic_update_checks = false;
  two.appearance = Appearance::Light;
  EXPECT_EQ(read_settings(R"([false, "light"])").value(), two);
  EXPECT_EQ(read_settings("[]").value(), Settings());

  // One more value makes 26, which equals the number of keys but is still too many, because the
  // notice list has no place in the array.
  Json too_long = parse(all);
  too_long.push_back(true);
  EXPECT_FALSE(Settings::from_json(too_long));
}

TEST(SettingsMerge, CopiesOnlyTheNamedKeys) {
  const Settings current;
  const Settings incoming = all_changed();
  // The expected records start from the current settings and change only what the merge should
  // take, so an extra copied key fails the comparison.
  Settings vim = current;
  vim.vim_mode = true;
  Settings appearance = current;
  appearance.appearance = Appearance::Light;
  Settings vim_and_appearance = vim;
  vim_and_appearance.appearance = Appearance::Light;
  // The days are 7 in both records, so the mark is the only difference; without it the result
  // would look the same whether or not the key was copied.
  Settings marked = incoming;
  marked.remote_staging_retention_days = RetentionDays{7, true};
  Settings staging = current;
  staging.remote_staging_retention_days = RetentionDays{7, true};  // copied with its mark

  // 26 is the number of keys, so a merge that stopped after that many names would miss the 27th
  // entry here. The list with 25 unknown names puts "vimMode" exactly on the 26th.
  std::vector<std::string> unknown_then_vim(26, "unknownKey");
  unknown_then_vim.push_back("vimMode");
  std::vector<std::string> repeats_then_appearance(26, "vimMode");
  repeats_then_appearance.push_back("appearance");
  std::vector<std::string> twenty_five_then_vim(25, "unknownKey");
  twenty_five_then_vim.push_back("vimMode");

  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Settings expected;
    const Settings* from = nullptr;  // the incoming record, when not `incoming`
  };
  // A refused name must not end the walk: after "promptLibrary" is passed over, "appearance" is
  // still taken. Names are matched against the JSON keys, so the field name "vim_mode" counts as
  // unknown.
  const Case cases[] = {
      {"none", {}, current},
      {"repeated", {"vimMode", "vimMode"}, vim},
      {"retention", {"retentionDays"}, current},
      {"own operations", {"remoteHosts", "promptLibrary", "firstUseNoticesShown"}, current},
      {"library then appearance", {"promptLibrary", "appearance"}, appearance},
      {"case-sensitive", {"VimMode", "vim_mode"}, current},
      {"staging retention", {"remoteStagingRetentionDays"}, staging, &marked},
      // The page may send a long list; a key after the 26th entry is still taken.
      {"a key after 26 unknown names", unknown_then_vim, vim},
      {"a key after 26 repeats", repeats_then_appearance, vim_and_appearance},
      {"26th entry counts", twenty_five_then_vim, vim},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(current.with_changed_fields(c.from ? *c.from : incoming, c.keys), c.expected)
        << c.name;
  }
}

TEST(SettingsMerge, EachKeyCopiesItsOwnValue) {
  const Settings current;
  const Json before = current.to_json();
  const Json changed = all_changed().to_json();
  const std::set<std::string> never_copied = {"retentionDays", "remoteHosts", "promptLibrary",
                                              "firstUseNoticesShown"};
  std::vector<std::string> every_key;
  // The names come from the written record itself, so a newly written key joins the loops below
  // without being listed here.
  for (const auto& [key, value] : before.items()) every_key.push_back(key);
  // A key added to the writer without raising the constant stops the test here.
  ASSERT_EQ(every_key.size(), kSettingsKeyCount);

  // An incoming record that differs from the current one in `key` alone: merging any
  // other single key must leave the current settings as they are.
  for (const std::string& key : every_key) {
    Json differing = before;
    differing[key] = changed[key];
    // Going through JSON lets a field be changed by its key's name, which the struct itself does
    // not offer.
    Settings incoming = Settings::from_json(differing).value();
    // The reader skips the notice list, so it has to be set directly; otherwise this record would
    // equal the current one and the check below would stop the test.
    if (key == "firstUseNoticesShown") incoming.first_use_notices_shown = {"%1#0"};
    // If the two records were equal, the comparisons below would hold whatever the merge did.
    ASSERT_NE(incoming, current) << key;
    for (const std::string& named : every_key) {
      // With a record differing in "vimMode", naming "vimMode" gives the incoming record and
      // naming "appearance" gives the current one. With a difference in "retentionDays", even
      // naming that key leaves the current settings.
      const bool copied = named == key && !never_copied.contains(key);
      EXPECT_EQ(current.with_changed_fields(incoming, std::vector<std::string>{named}),
                copied ? incoming : current)
          << "incoming differs in " << key << ", merged " << named;
    }
  }

  const Settings incoming = all_changed();
  // With the whole list named at once, the result is the incoming record except for the four keys
  // that are never taken, which are put back from the current settings.
  Settings all = incoming;
  all.retention_days = current.retention_days;
  all.remote_hosts = current.remote_hosts;
  all.prompt_library = current.prompt_library;
  all.first_use_notices_shown = current.first_use_notices_shown;
  EXPECT_EQ(current.with_changed_fields(incoming, every_key), all);
}

TEST(SettingsFirstUseNotices, NewestFirstWithoutRepeatsAndAtMost256) {
  // The two keys differ only in their generation, so a new generation of the same id needs a
  // notice of its own.
  const SessionKey a{Transport::Tmux, "%3", 2};
  const SessionKey b{Transport::Tmux, "%3", 3};
  EXPECT_EQ(first_use_notice_key(a), "%3#2");

  Settings s = Settings().with_first_use_notice_recorded(a).with_first_use_notice_recorded(b);
  EXPECT_TRUE(s.has_shown_first_use_notice(a));
  EXPECT_FALSE(s.has_shown_first_use_notice(SessionKey{Transport::Tmux, "%3", 4}));
  // Recording b after a left "%3#3" in front. Recording a again moves "%3#2" to the front instead
  // of listing it twice.
  s = s.with_first_use_notice_recorded(a);
  EXPECT_EQ(s.first_use_notices_shown, (std::vector<std::string>{"%3#2", "%3#3"}));

  // Generations 0 to 255 fill the list exactly to its limit, with "%1#255" in front and "%1#0" at
  // the back. The next new notice therefore has to push one out.
  Settings full;
  for (std::uint64_t g = 0; g < 256; ++g) {
    full = full.with_first_use_notice_recorded(SessionKey{Transport::Tmux, "%1", g});
  }
  ASSERT_EQ(full.first_use_notices_shown.size(), 256u);
  full = full.with_first_use_notice_recorded(a);
  EXPECT_EQ(full.first_use_notices_shown.size(), 256u);
  EXPECT_EQ(full.first_use_notices_shown.front(), "%3#2");
  EXPECT_EQ(full.first_use_notices_shown.back(), "%1#1");  // "%1#0", the oldest, went
}

TEST(RetentionDays, AcceptsOneTo365) {
  // The factory refuses what the JSON reader corrects: 0 gives no value here, while a 0 in the
  // settings text reads as 7 with the mark set.
  EXPECT_EQ(RetentionDays::of(1), (RetentionDays{1, false}));
  EXPECT_EQ(RetentionDays::of(365), (RetentionDays{365, false}));
  EXPECT_EQ(RetentionDays::of(0), std::nullopt);
  EXPECT_EQ(RetentionDays::of(366), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::core
