// Checking inventories against the system's limits, and the labels of windows and tabs.
#include "src/transports/ghostty/parse_inventory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "src/transports/ghostty/parent_label.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using support::Json;

constexpr const char* kIdA = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
// Differs from kIdA, so both can stand in one inventory without tripping the duplicate check.
constexpr const char* kIdB = "11111111-2222-3333-4444-555555555555";

// Builds a terminal with valid defaults and no pid, tty or parent. Keys in `extra` are added or
// replace a default, so a case names only what it changes.
Json terminal(std::string id, Json extra = Json::object()) {
  Json t = {{"id", std::move(id)}, {"name", "shell"}, {"cwd", "/w"}};
  for (auto& [key, value] : extra.items()) t[key] = value;
  return t;
}

// A native build unless `measured` asks for the "1.3.1" build.
std::string inventory(Json terminals, bool measured = false, Json identity = Json::object()) {
  // The measured flag switches version, build and native_api together, because 1.4.0 without the
  // native interface is refused before any terminal is looked at.
  Json doc = {{"pid", 77},
              {"start", 1700000000},
              {"version", measured ? "1.3.1" : "1.4.0"},
              {"build", measured ? "15212" : "20000"},
              {"native_api", !measured},
              {"terminals", std::move(terminals)}};
  // Applied last, so an override such as pid 0 replaces the default above.
  for (auto& [key, value] : identity.items()) doc[key] = value;
  return support::to_compact_json(doc);
}

// The empty tabName is deliberate input: its label must come out as "tab 3", without a dash. The
// defaults pass every parent limit, and a case spoils one value at a time.
Json parent(int window_index, std::string tab_id = "T1", std::string window_name = "build logs") {
  return {{"windowId", "W1"},
          {"windowName", std::move(window_name)},
          {"windowIndex", window_index},
          {"tabId", std::move(tab_id)},
          {"tabName", ""},
          {"tabIndex", 3}};
}

// Mixes granted and pending values, so a fact that kept a default observation instead of the one
// passed in would be noticed.
const core::GhosttyObservation kObservation{true, true, core::ClosedFact::Granted,
                                            core::ClosedFact::Pending, core::ClosedFact::Pending};

// Follows one complete terminal through every field of its fact, with a second one beside it that
// has a tty but pid 0.
TEST(ParseInventory, BuildsOneFactPerTerminal) {
  auto facts = parse_inventory(
      inventory(Json::array(
          {terminal(kIdA, {{"pid", 4242}, {"tty", "/dev/ttys003"}, {"parent", parent(1)}}),
           terminal(kIdB, {{"pid", 0}, {"tty", "/dev/ttys004"}})})),
      kObservation);
  ASSERT_TRUE(facts.has_value()) << facts.error();
  ASSERT_EQ(facts->size(), 2u);
  const core::GhosttySessionFact& first = (*facts)[0];
  // The id joins the app's pid 77 and start 1700000000 to the terminal id, so the same terminal id
  // under a restarted app gives another canonical id.
  EXPECT_EQ(first.canonical_id(),
            std::string("ghostty:com.mitchellh.ghostty:77-1700000000:") + kIdA);
  EXPECT_EQ(first.name, "shell");
  EXPECT_EQ(first.cwd, "/w");
  EXPECT_EQ(first.device, (core::GhosttyTerminalDevice{"/dev/ttys003", ""}));
  EXPECT_EQ(first.pid, 4242u);
  EXPECT_EQ(first.parent, (core::GhosttyParentFact{"window 1 — build logs", "tab 3"}));
  EXPECT_EQ(first.agent, core::AgentFact{});
  EXPECT_EQ(first.observation, kObservation);
  ASSERT_TRUE(first.measured_column.has_value());
  EXPECT_EQ(first.measured_column->label, "native-process-api");
  // pid 0 on a native build: no process, the terminal stays.
  EXPECT_EQ((*facts)[1].device, std::nullopt);
  // The valid tty of the second terminal is dropped along with its pid: a fact never carries half
  // of the pair.
  EXPECT_EQ((*facts)[1].pid, 0u);
}

// One input and its expected result; `why` labels the failure message.
struct InventoryCase {
  const char* why;
  std::string bytes;
  std::optional<std::string> failure;  // none: accepted
};

// Covers each failure text and the values on both sides of several limits. Apart from the inputs
// meant to be unreadable, a case breaks one rule, so the text it expects points to a single check.
TEST(ParseInventory, FailsInItsOrder) {
  Json many = Json::array();
  // Makes 257 terminals, one more than kInventoryTerminals allows.
  for (int i = 0; i < 257; ++i) {
    char id[37];
    // Eight hexadecimal digits of the counter keep the ids distinct and well formed: 256 gives
    // 00000100-0000-0000-0000-000000000000. That is 36 characters, and the buffer's 37th byte
    // holds the terminating null.
    std::snprintf(id, sizeof id, "%08x-0000-0000-0000-000000000000", i);
    many.push_back(terminal(id));
  }
  Json most = many;
  // Removes the last element, index 256, which leaves exactly the permitted 256.
  most.erase(most.size() - 1);
  const std::string space_tty = "/dev/tty s3";
  // Some inputs sit just past a limit: "/dev/tty" plus 120 letters is 8 + 120 = 128 bytes against
  // a maximum of 127. The misplaced hyphen keeps the id at 36 characters, so the position check
  // must catch it, not the length check. A windowIndex of 70000 does not fit 16 bits and fails in
  // the reader, whereas 65 is readable and merely drops the parent. On the 1.3.1 build an empty
  // tty still counts as reported and fails, while null counts as absent.
  const InventoryCase cases[] = {
      {"over 4 MiB", std::string(kInventoryBound + 1, ' '), "Ghostty inventory exceeded its bound"},
      {"an unknown key in a terminal", inventory(Json::array({terminal(kIdA, {{"title", "x"}})})),
       "Invalid Ghostty inventory"},
      {"an error record", R"({"error":-600})", "Invalid Ghostty inventory"},
      {"a windowIndex beyond 16 bits",
       inventory(Json::array({terminal(kIdA, {{"parent", parent(70000)}})})),
       "Invalid Ghostty inventory"},
      {"an unknown build without the native interface",
       inventory(Json::array(), false, {{"native_api", false}}),
       "Required Ghostty native API unavailable"},
      {"pid 0", inventory(Json::array(), false, {{"pid", 0}}),
       "Invalid Ghostty identity or inventory"},
      {"start 0", inventory(Json::array(), false, {{"start", 0}}),
       "Invalid Ghostty identity or inventory"},
      {"256 terminals", inventory(most), std::nullopt},
      {"257 terminals", inventory(many), "Invalid Ghostty identity or inventory"},
      {"the same id twice", inventory(Json::array({terminal(kIdA), terminal(kIdA)})),
       "Invalid or duplicate Ghostty terminal identity"},
      {"the same id in both cases",
       inventory(Json::array({terminal(kIdA), terminal("0A1B2C3D-4E5F-6789-ABCD-EF0123456789")})),
       std::nullopt},
      {"a hyphen at position 9",
       inventory(Json::array({terminal("0a1b2c3d4-e5f-6789-abcd-ef0123456789")})),
       "Invalid or duplicate Ghostty terminal identity"},
      {"a non-hex letter",
       inventory(Json::array({terminal("0a1b2c3d-4e5f-6789-abcd-ef012345678g")})),
       "Invalid or duplicate Ghostty terminal identity"},
      {"a name over 16384 bytes",
       inventory(Json::array({terminal(kIdA, {{"name", std::string(16385, 'n')}})})),
       "Invalid or duplicate Ghostty terminal identity"},
      {"/dev/ttys003",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/dev/ttys003"}})})),
       std::nullopt},
      {"/dev/tty alone",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/dev/tty"}})})), std::nullopt},
      {"a tty with a space",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", space_tty}})})),
       "Invalid Ghostty process coordinates"},
      {"a tty outside /dev",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/tmp/ttys003"}})})),
       "Invalid Ghostty process coordinates"},
      {"a tty of 128 bytes",
       inventory(Json::array(
           {terminal(kIdA, {{"pid", 1}, {"tty", "/dev/tty" + std::string(120, 's')}})})),
       "Invalid Ghostty process coordinates"},
#ifdef __linux__
      {"/dev/pts/3 on Linux",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/dev/pts/3"}})})), std::nullopt},
#else
      {"/dev/pts/3 on macOS",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/dev/pts/3"}})})),
       "Invalid Ghostty process coordinates"},
#endif
      {"/dev/pts/ with a letter",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", "/dev/pts/a"}})})),
       "Invalid Ghostty process coordinates"},
      {"an empty tty on a native build",
       inventory(Json::array({terminal(kIdA, {{"pid", 1}, {"tty", ""}})})), std::nullopt},
      {"an empty tty on the 1.3.1 build",
       inventory(Json::array({terminal(kIdA, {{"tty", ""}})}), true),
       "Invalid Ghostty process coordinates"},
      {"a pid on the 1.3.1 build", inventory(Json::array({terminal(kIdA, {{"pid", 5}})}), true),
       "Invalid Ghostty process coordinates"},
      {"null coordinates on the 1.3.1 build",
       inventory(Json::array({terminal(kIdA, {{"pid", nullptr}, {"tty", nullptr}})}), true),
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto facts = parse_inventory(c.bytes, kObservation);
    if (c.failure) {
      // An unexpected success is turned into the word "accepted", so the mismatch is printed and
      // error() is not called on a result that holds facts.
      EXPECT_EQ(facts.has_value() ? std::string("accepted") : facts.error(), *c.failure) << c.why;
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // reached for an accepted inventory.
      EXPECT_TRUE(facts.has_value()) << c.why << ": " << facts.error();
    }
  }
}

// Absent coordinates are no error on either kind of build; they only leave the fact without a
// process.
TEST(ParseInventory, NativeBuildWithoutCoordinatesHasNoProcess) {
  // The first terminal has a pid with an empty tty, the second a tty with no pid, so each lacks a
  // different half.
  const Json terminals = Json::array(
      {terminal(kIdA, {{"pid", 1}, {"tty", ""}}), terminal(kIdB, {{"tty", "/dev/ttys001"}})});
  auto facts = parse_inventory(inventory(terminals), kObservation);
  ASSERT_TRUE(facts.has_value()) << facts.error();
  for (const auto& fact : *facts) {
    EXPECT_EQ(fact.device, std::nullopt) << fact.terminal;
    EXPECT_EQ(fact.pid, 0u) << fact.terminal;
  }
  // The measured build accepts this terminal because it reports neither coordinate, and the column
  // then takes the version as its label.
  auto measured = parse_inventory(inventory(Json::array({terminal(kIdA)}), true), kObservation);
  ASSERT_TRUE(measured.has_value()) << measured.error();
  EXPECT_EQ((*measured)[0].measured_column->label, "1.3.1");
}

// Each bad parent is readable but breaks one limit, so the read must succeed and lose only the
// labels.
TEST(ParseInventory, DropsParentsOutsideTheirLimitsButKeepsTheTerminal) {
  const std::pair<const char*, Json> cases[] = {
      {"windowIndex 65", parent(65)},
      {"windowIndex 0", parent(0)},
      {"an empty tabId", parent(1, "")},
      {"a windowName over 16384 bytes", parent(1, "T1", std::string(16385, 'w'))},
  };
  // The size is asserted before element 0 is used, since indexing an empty vector would be
  // undefined.
  for (const auto& [why, bad] : cases) {
    auto facts =
        parse_inventory(inventory(Json::array({terminal(kIdA, {{"parent", bad}})})), kObservation);
    ASSERT_TRUE(facts.has_value()) << why << ": " << facts.error();
    ASSERT_EQ(facts->size(), 1u) << why;
    EXPECT_EQ((*facts)[0].parent, std::nullopt) << why;
  }
}

// The arguments of one parent_label call and the exact text expected back.
struct LabelCase {
  const char* why;
  const char* kind;
  std::uint16_t index;
  std::string name;
  std::string label;
};

// Checks the whole label, so a stray space or a dash after an empty name also fails.
TEST(ParentLabel, CleansAndCutsTheName) {
  const std::string eighty(80, 'x');
  // The ellipsis comes on top of the 80 kept characters, and only when something was cut. Replaced
  // characters then follow the white-space rules: a leading override turns into a space and
  // disappears, and a name made only of control characters ends up empty, so no dash is written.
  const LabelCase cases[] = {
      {"a plain name", "window", 1, "build logs", "window 1 — build logs"},
      {"an empty name", "tab", 3, "", "tab 3"},
      {"control characters only", "window", 2, "\x01\x1f\x7f\u0085\t", "window 2"},
      {"200 characters keep 80 and an ellipsis", "window", 1, std::string(200, 'x'),
       "window 1 — " + eighty + "…"},
      {"exactly 80 characters are kept whole", "window", 1, eighty, "window 1 — " + eighty},
      {"white space collapses", "tab", 4, "  a \u3000\n b  ", "tab 4 — a b"},
      {"look-alike separators become spaces", "window", 5,
       "a\u00b7b\u2022c\u200bd\u202ee\u2066f\ufeffg\u30fbh\u22c5i\u2219j\u2027k\u061cl\u2060m",
       "window 5 — a b c d e f g h i j k l m"},
      {"a bidi override cannot reorder the label", "tab", 1, "\u202eevil", "tab 1 — evil"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_label(c.kind, c.index, c.name), c.label) << c.why;
  }
  // Scalar values are counted, not bytes.
  std::string accented;
  // 81 characters of two UTF-8 bytes each make 162 bytes. A cut at 80 bytes would keep 40 of them,
  // but the label must keep 80.
  for (int i = 0; i < 81; ++i) accented += "é";
  std::string kept;
  for (int i = 0; i < 80; ++i) kept += "é";
  EXPECT_EQ(parent_label("tab", 1, accented), "tab 1 — " + kept + "…");
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
