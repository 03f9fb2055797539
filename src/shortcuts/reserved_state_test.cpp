// The chord rule, one entry of the macOS hot-key list, the whole list as plutil prints
// it, and the conflicts of one chord.
#include "src/shortcuts/reserved_state.hpp"

#include <gtest/gtest.h>

#include "src/shortcuts/conflict.hpp"
#include "src/shortcuts/read_reserved_state.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::shortcuts {
namespace {

// As a number this is 1572864 (0x180000), the flags value written in decimal in the JSON below.
constexpr std::uint32_t kOptionCommand = kOptionFlag | kCommandFlag;
constexpr std::uint32_t kControlOptionCommand = kControlFlag | kOptionFlag | kCommandFlag;

TEST(SameChord, ComparesKeyCodeAndTheFiveModifierBitsOnly) {
  struct Case {
    const char* why;
    MacChord a;
    MacChord b;
    bool same;
  };
  // The pairs marked as different differ in one modifier that counts or in the key code; those
  // marked as the same differ only in bits the comparison must drop.
  const Case cases[] = {
      {"⌥⌘D is not ⌃⌥⌘D: control differs", {kOptionCommand, 2}, {kControlOptionCommand, 2}, false},
      {"caps lock is ignored", {kOptionCommand | 0x10000, 21}, {kOptionCommand, 21}, true},
      {"the numeric-pad bit is ignored",
       {kOptionCommand, 21},
       {kOptionCommand | 0x200000, 21},
       true},
      {"help and device bits are ignored",
       {kOptionCommand | 0x400000 | 0x1, 21},
       {kOptionCommand, 21},
       true},
      {"function counts", {kOptionCommand | kFunctionFlag, 21}, {kOptionCommand, 21}, false},
      {"shift counts", {kShiftFlag | kCommandFlag, 21}, {kCommandFlag, 21}, false},
      {"another key", {kOptionCommand, 21}, {kOptionCommand, 20}, false},
  };
  // Each pair is compared both ways round, so a rule that masked the extra bits on one side only
  // would fail.
  for (const Case& c : cases) {
    EXPECT_EQ(is_same_chord(c.a, c.b), c.same) << c.why;
    EXPECT_EQ(is_same_chord(c.b, c.a), c.same) << c.why;
  }
}

// One member of the hot-key list as raw text, with the chord it should reserve; nullopt means that
// it reserves nothing.
struct EntryCase {
  const char* why;
  std::string key;
  std::string entry;
  std::optional<ReservedChord> chord;
};

// Takes the flags before the key code, the reverse of their order in the JSON parameters.
ReservedChord observed(std::uint32_t id, std::string name, std::uint32_t flags, std::uint16_t key) {
  return {id, std::move(name), {flags, key}, ReservedSource::Observed};
}

// Both arguments are spliced in as raw JSON, not as quoted strings. A case can therefore pass
// true, 1, 1.0 or a quoted text for `enabled`, and an array of any length for `parameters`.
std::string standard(const std::string& enabled, const std::string& parameters) {
  return R"({"enabled":)" + enabled + R"(,"value":{"type":"standard","parameters":)" + parameters +
         "}}";
}

TEST(InterpretSymbolicHotkeys, KeepsOnlyEnabledStandardEntriesUnderADecimalId) {
  const std::string on_4 = "[52,21,1572864]";  // ⌥⌘4
  const std::string other = "a macOS keyboard shortcut";
  // Refused rows spoil one part of an otherwise acceptable entry, so a failure points at that
  // part. Limits come in pairs: id 4294967295 is kept and 4294967296 dropped, key code 65534 is
  // kept and 65535 dropped. Both key code rows have 65535 as the first parameter, which shows that
  // the limit applies to the second alone.
  const EntryCase cases[] = {
      {"a user hot key", "60", standard("true", on_4), observed(60, other, kOptionCommand, 21)},
      {"a known id takes its name", "28", standard("true", on_4),
       observed(28, "Save picture of screen as a file", kOptionCommand, 21)},
      {"one leading plus", "+28", standard("true", on_4),
       observed(28, "Save picture of screen as a file", kOptionCommand, 21)},
      {"a minus sign", "-28", standard("true", on_4), std::nullopt},
      {"a plus alone", "+", standard("true", on_4), std::nullopt},
      {"two plus signs", "++28", standard("true", on_4), std::nullopt},
      {"a letter after the digits", "28a", standard("true", on_4), std::nullopt},
      {"no key", "", standard("true", on_4), std::nullopt},
      {"the largest 32-bit id", "4294967295", standard("true", on_4),
       observed(4294967295u, other, kOptionCommand, 21)},
      {"an id past 32 bits", "4294967296", standard("true", on_4), std::nullopt},
      {"disabled", "60", standard("false", on_4), std::nullopt},
      {"enabled as a count", "60", standard("1", on_4), observed(60, other, kOptionCommand, 21)},
      {"enabled zero", "60", standard("0", on_4), std::nullopt},
      {"enabled as a fraction", "60", standard("1.0", on_4), std::nullopt},
      {"enabled as text", "60", standard("\"true\"", on_4), std::nullopt},
      {"no enabled", "60", R"({"value":{"type":"standard","parameters":[52,21,1572864]}})",
       std::nullopt},
      {"no value", "60", R"({"enabled":true})", std::nullopt},
      {"another type", "60",
       R"({"enabled":true,"value":{"type":"mouse","parameters":[52,21,1572864]}})", std::nullopt},
      {"two parameters", "60", standard("true", "[21,1572864]"), std::nullopt},
      {"four parameters", "60", standard("true", "[52,21,1572864,0]"), std::nullopt},
      {"a negative parameter", "60", standard("true", "[-1,21,1572864]"), std::nullopt},
      {"a fraction as parameter", "60", standard("true", "[52,21.0,1572864]"), std::nullopt},
      {"the largest key code", "60", standard("true", "[65535,65534,1572864]"),
       observed(60, other, kOptionCommand, 65534)},
      {"key code 0xFFFF is no key", "60", standard("true", "[65535,65535,1572864]"), std::nullopt},
      {"flags past 32 bits", "60", standard("true", "[52,21,4294967296]"), std::nullopt},
      {"an entry that is no object", "60", "[]", std::nullopt},
  };
  for (const EntryCase& c : cases) {
    auto entry = support::parse_json(c.entry);
    // This must stop the test, as the next line dereferences the result. It also keeps a typing
    // slip in a case from passing as an entry that reserves nothing.
    ASSERT_TRUE(entry) << c.why;
    // The whole optional is compared, so id, name, chord and source are all checked at once.
    EXPECT_EQ(interpret_symbolic_hotkeys(c.key, *entry), c.chord) << c.why;
  }
}

// Gives the ids in the state's order with repeats kept. An unknown state gives an empty vector
// too, so is_known() has to be checked separately.
std::vector<std::uint32_t> ids(const ReservedState& state) {
  std::vector<std::uint32_t> ids;
  for (const ReservedChord& chord : state.chords()) ids.push_back(chord.id);
  return ids;
}

TEST(ReservedStateFromPlutilOutput, AnEmptyListAssumesEveryDefaultInIdOrder) {
  const ReservedState state = reserved_state_from_plutil_output(R"({"AppleSymbolicHotKeys":{}})");
  ASSERT_TRUE(state.is_known());
  // These six are the table rows that have a default chord. The other eleven, such as 118 for a
  // desktop switch, have none and must not appear.
  EXPECT_EQ(ids(state), (std::vector<std::uint32_t>{28, 29, 30, 31, 52, 184}));
  for (const ReservedChord& chord : state.chords()) {
    EXPECT_EQ(chord.source, ReservedSource::AssumedDefault) << chord.id;
  }
  // The assumed ⌥⌘D.
  EXPECT_EQ(
      state.chords()[4],
      (ReservedChord{
          52, "Turn Dock hiding on/off", {kOptionCommand, 2}, ReservedSource::AssumedDefault}));
}

TEST(ReservedStateFromPlutilOutput, PresentEntriesReplaceDefaultsAndSortStably) {
  // The members are deliberately out of id order, so the expected order can come only from
  // sorting. "28" is malformed because it has two parameters instead of three. The chord given for
  // "31" equals its default (1441792 is 0x160000), so only the source shows that the entry took
  // the default's place. The two entries for id 60 differ in key code, 21 and 35, which makes
  // their relative order visible; a JSON object that sorted its keys as text would put "+60" first
  // and fail here.
  const std::string list = R"({"AppleSymbolicHotKeys":{
      "60":)" + standard("true", "[52,21,1572864]") +
                           R"(,
      "52":)" + standard("false", "[100,2,1572864]") +
                           R"(,
      "28":)" + standard("true", "[21,1572864]") +
                           R"(,
      "+60":)" + standard("true", "[52,35,1572864]") +
                           R"(,
      "31":)" + standard("true", "[52,21,1441792]") +
                           R"(}})";
  const ReservedState state = reserved_state_from_plutil_output(list);
  ASSERT_TRUE(state.is_known());
  // 52 disabled and 28 malformed: no chord and no default for either. "+60" is 60 too,
  // after "60" as in the list.
  const std::vector<ReservedChord> expected = {
      {29,
       "Copy picture of screen to the clipboard",
       {0x160000, 20},
       ReservedSource::AssumedDefault},
      {30,
       "Save picture of selected area as a file",
       {0x120000, 21},
       ReservedSource::AssumedDefault},
      observed(31, "Copy picture of selected area to the clipboard", 0x160000, 21),
      observed(60, "a macOS keyboard shortcut", kOptionCommand, 21),
      observed(60, "a macOS keyboard shortcut", kOptionCommand, 35),
      {184, "Screenshot and recording options", {0x120000, 23}, ReservedSource::AssumedDefault},
  };
  // The span is copied into a vector because std::span has no equality operator, and the vector
  // also lets a failure print both lists.
  EXPECT_EQ(std::vector<ReservedChord>(state.chords().begin(), state.chords().end()), expected);
}

TEST(ReservedStateFromPlutilOutput, OutputThatIsNotTheExpectedJsonIsUnknown) {
  // In the last output each member would be fine alone, so the repeated key is what makes it
  // unknown. A parser that kept just one of the two would give a known state filled with defaults.
  const char* outputs[] = {
      "",                                                          // nothing printed
      "{\"AppleSymbolicHotKeys\":",                                // cut short
      "[]",                                                        // not an object
      "{}",                                                        // the member is absent
      R"({"AppleSymbolicHotKeys":[]})",                            // the member is no object
      R"({"AppleSymbolicHotKeys":{},"AppleSymbolicHotKeys":{}})",  // a key twice
  };
  for (const char* output : outputs) {
    EXPECT_FALSE(reserved_state_from_plutil_output(output).is_known()) << output;
  }
}

TEST(ConflictsFor, ReservedFirstInIdOrderThenEveryOtherChordInListOrder) {
  // The ids are given in descending order, so the test depends on known() sorting them. 70 and 60
  // both match the chord below, while 10 lacks the option key and does not.
  const ReservedState reserved = ReservedState::known({
      observed(70, "later", kOptionCommand, 21),
      observed(60, "earlier", kOptionCommand | 0x10000, 21),
      observed(10, "elsewhere", kCommandFlag, 21),
  });
  const MacChord chord{kOptionCommand, 21};
  // Index 0 has another key and index 2 lacks option, so neither clashes. Index 1 differs only in
  // an ignored bit and index 3 is equal, so the conflicts carry 1 and 3, the positions in this
  // list.
  const std::vector<MacChord> others = {{kOptionCommand, 35},
                                        {kOptionCommand | 0x200000, 21},
                                        {kCommandFlag, 21},
                                        {kOptionCommand, 21}};
  // Only one reserved conflict is expected although 60 and 70 both match: the lower id wins. Its
  // 0x10000 bit is ignored when comparing but still present in the chord that is reported.
  const std::vector<Conflict> expected = {
      ReservedConflict{observed(60, "earlier", kOptionCommand | 0x10000, 21)},
      OtherChordConflict{1}, OtherChordConflict{3}};
  EXPECT_EQ(conflicts_for(chord, others, reserved), expected);
  // Nothing is reserved while the state is unknown; the other chords still clash.
  EXPECT_EQ(conflicts_for(chord, others, ReservedState::unknown()),
            (std::vector<Conflict>{OtherChordConflict{1}, OtherChordConflict{3}}));
}

}  // namespace
}  // namespace tarnwick::shortcuts
