/*
 * Checks the permission entries from the outside: their exact JSON, the withdrawal of an
 * explanation, the rule for needing attention, and the reading of requirement names. The
 * serialisation test compares whole text, while the others set up a few fields and look at single
 * results. No test relies on another, as each builds its own objects.
 */
#include "core/model/permissions/permissions.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

TEST(Permissions, InitialEntriesSerialiseInRequirementOrderWithEveryKey) {
  // The three automation entries share this purpose text, so it is spliced into each of them.
  const std::string automation =
      R"("purpose":"Tarnwick uses Automation to inspect and control this terminal only when a Drop targets it.",)";
  // This piece also closes the entry's object, which is why the text following it starts with a
  // comma or, after the last entry, with the outer closing brace.
  const std::string automation_pane =
      R"("systemSettingsPath":"System Settings > Privacy & Security > Automation","prompt":null})";
  const std::string accessibility_pane =
      R"("systemSettingsPath":"System Settings > Privacy & Security > Accessibility","prompt":null})";
  const std::string expected =
      R"({"iTerm2Automation":{"requirement":"iTerm2Automation","service":"automation","state":"notDetermined",)" +
      automation +
      R"("targetApp":"iTerm2","denialResult":"iTerm2 integration stays unavailable; tmux and other terminal adapters keep working.","reason":null,)" +
      automation_pane +
      R"(,"terminalAutomation":{"requirement":"terminalAutomation","service":"automation","state":"notDetermined",)" +
      automation +
      R"("targetApp":"Terminal.app","denialResult":"Terminal.app integration stays unavailable; tmux and other terminal adapters keep working.","reason":null,)" +
      automation_pane +
      R"(,"ghosttyAutomation":{"requirement":"ghosttyAutomation","service":"automation","state":"notDetermined",)" +
      automation +
      R"("targetApp":"Ghostty","denialResult":"Ghostty Automation stays unavailable; tmux and other terminal adapters keep working.","reason":null,)" +
      automation_pane +
      R"(,"ghosttyAccessibility":{"requirement":"ghosttyAccessibility","service":"accessibility","state":"notDetermined",)"
      R"("purpose":"Tarnwick uses Accessibility to inspect Ghostty when AppleScript is unavailable.",)"
      R"("targetApp":"Ghostty","denialResult":"Ghostty accessibility read-back stays unavailable; other adapters keep working.","reason":null,)" +
      accessibility_pane +
      R"(,"ghosttyPostEvent":{"requirement":"ghosttyPostEvent","service":"postEvent","state":"notDetermined",)"
      R"("purpose":"Tarnwick uses input-event access to send a confirmed Drop to Ghostty when AppleScript is unavailable.",)"
      R"("targetApp":"Ghostty","denialResult":"Ghostty input-event sending stays unavailable; other adapters keep working.","reason":null,)" +
      accessibility_pane + "}";
  // Comparing text rather than parsed values makes the order of the keys part of the test, along
  // with their names and values.
  EXPECT_EQ(support::to_compact_json(to_json(Permissions())), expected);
}

TEST(Permissions, EntryWithReasonAndPromptAndItsWithdrawal) {
  Permissions permissions;
  // A reference into the set, not a copy, so the withdrawal below acts on the fields changed here.
  PermissionEntry& entry = permissions.get(PermissionRequirement::GhosttyPostEvent);
  entry.state = PermissionState::AwaitingConsent;
  entry.reason = "Why";
  entry.prompt = PermissionPrompt{permission_prompt_id(12)};
  // Differs from the initial 0, so the check after the withdrawal would notice a reset.
  entry.observed_sequence = 4;

  support::Json json = to_json(entry);
  EXPECT_EQ(json["state"], "awaitingConsent");
  EXPECT_EQ(json["reason"], "Why");
  // The prompt is an object with an id inside, not a bare string.
  EXPECT_EQ(support::to_compact_json(json["prompt"]), R"({"id":"permission-prompt-12"})");
  // Nine is the number of keys to_json writes whether or not a reason and a prompt are set, since
  // absent ones become null. A new serialised field has to raise this count.
  EXPECT_EQ(json.size(), 9u) << "the observed sequence is not serialised";

  permissions.withdraw_explanation(PermissionRequirement::GhosttyPostEvent);
  const PermissionEntry& withdrawn = permissions.get(PermissionRequirement::GhosttyPostEvent);
  // Withdrawing closes the prompt without moving the state, so the entry still says
  // AwaitingConsent; choosing the next state is left to the caller.
  EXPECT_EQ(withdrawn.state, PermissionState::AwaitingConsent);
  EXPECT_EQ(withdrawn.reason, std::nullopt);
  EXPECT_EQ(withdrawn.prompt, std::nullopt);
  EXPECT_EQ(withdrawn.observed_sequence, 4u);
}

TEST(PermissionEntry, NeedsTheUserWithAnOpenPromptOrAReasonOtherThanAnAbsentApplication) {
  struct Case {
    const char* why;
    PermissionState state;
    bool reason;
    bool prompt;
    bool needs_attention;
  };
  // The two TargetUnavailable rows differ only in what is set: a reason alone is not enough, a
  // prompt alone is.
  const Case cases[] = {
      {"nothing to say", PermissionState::NotDetermined, false, false, false},
      {"a denial explained", PermissionState::Denied, true, false, true},
      // The terminal is not running: nothing the user must do now.
      {"application absent", PermissionState::TargetUnavailable, true, false, false},
      // An open prompt always waits for the user.
      {"prompt while absent", PermissionState::TargetUnavailable, false, true, true},
      {"prompt", PermissionState::AwaitingConsent, false, true, true},
  };
  for (const Case& c : cases) {
    // A fresh entry for each case keeps a reason or prompt from carrying over into the next one.
    PermissionEntry entry = PermissionEntry::initial(PermissionRequirement::Iterm2Automation);
    entry.state = c.state;
    if (c.reason) entry.reason = "why";
    if (c.prompt) entry.prompt = PermissionPrompt{permission_prompt_id(1)};
    // The case's description is printed on failure, because the line number is the same for all
    // rows.
    EXPECT_EQ(entry.needs_attention(), c.needs_attention) << c.why;
  }
}

TEST(PermissionRequirement, ReadsItsNameInBothFormsAndRefusesOthers) {
  auto read = [](std::string_view text) {
    // The parse result is dereferenced unchecked, so the texts given to this helper must be valid
    // JSON; only the reading of the name is under test.
    return read_permission_requirement(*support::parse_json(text), "$.requirement");
  };
  EXPECT_EQ(*read(R"("iTerm2Automation")"), PermissionRequirement::Iterm2Automation);
  EXPECT_EQ(*read(R"({"ghosttyPostEvent":null})"), PermissionRequirement::GhosttyPostEvent);

  // In turn: a name differing only in the case of one letter, an empty name, and the object form
  // with a value other than null.
  for (std::string_view bad : {R"("iterm2Automation")", R"("")", R"({"ghosttyPostEvent":1})"}) {
    auto result = read(bad);
    ASSERT_FALSE(result) << bad;
    // Searching backwards from position 0 can match only at the start, so this asks for a prefix
    // and lets the path go deeper, as it may for the object form.
    EXPECT_EQ(result.error().path.rfind("$.requirement", 0), 0u) << bad;
  }
  // This is a service name, not a requirement name, so it must be refused and the message must
  // list the accepted names.
  auto unknown = read(R"("accessibility")");
  ASSERT_FALSE(unknown);
  for (std::string_view name : kPermissionRequirementNames) {
    EXPECT_NE(unknown.error().message.find(name), std::string::npos) << name;
  }
  // A number is valid JSON but is not accepted as an ordinal.
  EXPECT_FALSE(read("3"));
}

}  // namespace
}  // namespace tarnwick::core
