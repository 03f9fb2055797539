// The shortcut report: its rows, statuses, reasons and conflicts for the reserved states
// and registries that matter, its JSON byte for byte, and the command on the in-memory
// shell with a stand-in plutil.
#include "src/commands/shortcut_report.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/get_shortcut_report.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/shortcuts/read_reserved_state.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::commands {
namespace {

namespace sc = shortcuts;
namespace ws = platform::window_shell;
using namespace std::chrono_literals;

// The modifiers of ⌥⌘4, the chord of the CaptureRegion row. Paired with key code 21 it makes a
// reserved chord that collides with that row.
constexpr std::uint32_t kOptionCommand = sc::kOptionFlag | sc::kCommandFlag;

// Builds an entry as if it had been read from the system's hot-key list. The source is fixed to
// Observed, and a conflict carries it through to the report; the table below writes its one
// AssumedDefault entry out by hand.
sc::ReservedChord observed(std::uint32_t id, std::string name, sc::MacChord chord) {
  return {id, std::move(name), chord, sc::ReservedSource::Observed};
}

// A launch where nothing was refused: `failures` stays empty and each id of kShortcutIds is listed
// as registered. Global rows then come out Active even when the reserved list is unknown.
sc::ShortcutRegistry all_registered() {
  sc::ShortcutRegistry registry;
  for (sc::ShortcutId id : sc::kShortcutIds) registry.registered.push_back(sc::story_binding(id));
  return registry;
}

// ⌥⌘4 refused at launch because macOS used it for hot key 60; the other two registered.
sc::ShortcutRegistry capture_refused_as(sc::RegistrationFailureReason reason) {
  sc::ShortcutRegistry registry;
  // The caller picks the reason, since the report words its text by it: ReservedBySystem gives the
  // “macOS uses” sentences, RegistrarRefused the “could not register” ones. The binding is the
  // same either way, so the cases differ only in what the reason and the reserved list say.
  registry.failures.push_back(
      {sc::story_binding(sc::ShortcutId::CaptureRegion), std::move(reason)});
  // The other two bindings must be listed as registered. A binding found in neither list is
  // reported as Unknown, which would change rows 1 and 2 of the JSON test.
  registry.registered.push_back(sc::story_binding(sc::ShortcutId::HudToggle));
  registry.registered.push_back(sc::story_binding(sc::ShortcutId::MostRecentScreenshot));
  return registry;
}

// Finds a row by id, so the table does not depend on report order. The result refers into
// `report`, which must outlive it.
const ShortcutReportRow& row(const ShortcutReport& report, std::string_view id) {
  for (const ShortcutReportRow& candidate : report.rows) {
    if (candidate.id == id) return candidate;
  }
  // ADD_FAILURE records the miss without leaving the function, so something still has to be
  // returned. The first row is handed back, which needs a report with at least one row; the caller
  // asserts the row count beforehand.
  ADD_FAILURE() << "no row " << id;
  return report.rows.front();
}

// The reason expected in two cases: when hot key 60 still holds ⌥⌘4, and when the list can no
// longer be read. In the second the report has nothing newer to go on and repeats what was
// recorded at launch. The literals join into one string, so the space ending a piece is part of
// the expected text.
const std::string kRefusedJoined =
    "Tarnwick did not register ⌥⌘4, the keyboard shortcut that starts a region capture, because "
    "macOS uses ⌥⌘4 for “User capture”. Pressing it runs the macOS shortcut instead. To use ⌥⌘4 "
    "in Tarnwick, turn off “User capture” in System Settings > Keyboard > Keyboard Shortcuts, "
    "then quit Tarnwick from the menu bar icon and start it again.";

// Runs a table of reserved states and registries through build_report and checks one row of each
// result. For a HUD row the reserved list alone decides the status. For a global row the registry
// decides it, while the list adds conflicts and can change the reason.
TEST(BuildReport, StatusReasonAndConflictsOfOneRow) {
  // Hot key 60 on CaptureRegion's own chord. The same entry gives two outcomes: with the binding
  // registered the row is Active and the winner Undecided, with the binding refused it is
  // NotActive and the winner is MacOs.
  const sc::ReservedChord user_capture = observed(60, "User capture", {kOptionCommand, 21});
  // The mask holds the extra bit 0x200000 beside Control, and the case still expects a conflict on
  // ⌃2. Matching therefore has to disregard that bit; comparing raw masks would miss the hot key
  // and leave TemplateApply2 Active.
  const sc::ReservedChord desktop_2 =
      observed(119, "Switch to Desktop 2", {sc::kControlFlag | 0x200000, 19});
  // Same chord as user_capture but another id and name. It stands for a chord that changed hands
  // after launch: the recorded failure names hot key 60, the list now names 28, so the old
  // sentences no longer fit. The row gives no reason and leaves the explanation to its conflict.
  const sc::ReservedChord screenshot_on_4 =
      observed(28, "Save picture of screen as a file", {kOptionCommand, 21});
  struct Case {
    // Printed with the assertions in the loop, because a failing line number there would not tell
    // which case broke.
    const char* why;
    sc::ReservedState reserved;
    // Empty means the global bindings are not installed yet and is passed on as a null pointer.
    // That differs from a registry with empty lists, which is installed but knows nothing of the
    // binding; both lead to Unknown and both have a case.
    std::optional<sc::ShortcutRegistry> registry;
    std::string id;
    ShortcutStatus status;
    // Empty where the row has no text of its own to show. That includes HUD rows that are
    // NotActive, such as TemplateApply2 under “Switch to Desktop 2”, where the conflict alone
    // carries the cause.
    std::optional<std::string> reason;
    // Compared as a whole vector, so the order of the conflicts counts as well as their content.
    std::vector<ShortcutConflict> conflicts;
  };
  // The refused CaptureRegion cases show how the reason follows the list. Hot key 60 still there:
  // the launch sentences. Chord free again: advice to restart Tarnwick. Chord held by hot key 28:
  // no reason, only the conflict. List unreadable: the launch sentences, without a conflict. A
  // refusal by the registrar is worded separately and does not name a macOS shortcut.
  const Case cases[] = {
      {"before installation a global row is unknown",
       sc::ReservedState::known({}),
       std::nullopt,
       "HudToggle",
       ShortcutStatus::Unknown,
       std::nullopt,
       {}},
      {"before installation a HUD row follows the list",
       sc::ReservedState::known({}),
       std::nullopt,
       "SlotExecute1",
       ShortcutStatus::Active,
       std::nullopt,
       {}},
      {"a macOS hot key on ⌃2 takes TemplateApply2",
       sc::ReservedState::known({desktop_2}),
       all_registered(),
       "TemplateApply2",
       ShortcutStatus::NotActive,
       std::nullopt,
       {{"⌃2", "Switch to Desktop 2", ShortcutConflictSource::Observed,
         ShortcutConflictWinner::MacOs}}},
      {"the assumed ⇧⌘4 takes SlotAssign4",
       sc::ReservedState::known({{30,
                                  "Save picture of selected area as a file",
                                  {0x120000, 21},
                                  sc::ReservedSource::AssumedDefault}}),
       all_registered(),
       "SlotAssign4",
       ShortcutStatus::NotActive,
       std::nullopt,
       {{"⇧⌘4", "Save picture of selected area as a file", ShortcutConflictSource::AssumedDefault,
         ShortcutConflictWinner::MacOs}}},
      {"registered at launch, reserved now: active, winner undecided",
       sc::ReservedState::known({user_capture}),
       all_registered(),
       "CaptureRegion",
       ShortcutStatus::Active,
       std::nullopt,
       {{"⌥⌘4", "User capture", ShortcutConflictSource::Observed,
         ShortcutConflictWinner::Undecided}}},
      {"refused as reserved and still reserved by it: the failure's sentences",
       sc::ReservedState::known({user_capture}),
       capture_refused_as(sc::ReservedBySystem{60, "User capture"}),
       "CaptureRegion",
       ShortcutStatus::NotActive,
       kRefusedJoined,
       {{"⌥⌘4", "User capture", ShortcutConflictSource::Observed, ShortcutConflictWinner::MacOs}}},
      {"refused as reserved, since turned off",
       sc::ReservedState::known({}),
       capture_refused_as(sc::ReservedBySystem{60, "User capture"}),
       "CaptureRegion",
       ShortcutStatus::NotActive,
       "Tarnwick did not register ⌥⌘4 at launch because macOS used it for “User capture”. macOS "
       "no longer uses ⌥⌘4 (that shortcut was turned off or moved). To use ⌥⌘4 in Tarnwick, quit "
       "Tarnwick from the menu bar icon and start it again.",
       {}},
      {"refused as reserved, now reserved under another name: the conflict says it",
       sc::ReservedState::known({screenshot_on_4}),
       capture_refused_as(sc::ReservedBySystem{60, "User capture"}),
       "CaptureRegion",
       ShortcutStatus::NotActive,
       std::nullopt,
       {{"⌥⌘4", "Save picture of screen as a file", ShortcutConflictSource::Observed,
         ShortcutConflictWinner::MacOs}}},
      {"refused as reserved, list unreadable now",
       sc::ReservedState::unknown(),
       capture_refused_as(sc::ReservedBySystem{60, "User capture"}),
       "CaptureRegion",
       ShortcutStatus::NotActive,
       kRefusedJoined,
       {}},
      {"refused by the facility",
       sc::ReservedState::known({}),
       capture_refused_as(sc::RegistrarRefused{"grabbed"}),
       "CaptureRegion",
       ShortcutStatus::NotActive,
       "Tarnwick could not register ⌥⌘4, the keyboard shortcut that starts a region capture, so "
       "pressing it will do nothing in this session. Another app or macOS itself is most likely "
       "already using that combination. Find the app that is using ⌥⌘4 and quit it, then quit "
       "Tarnwick from the menu bar icon and start it again.",
       {}},
      {"a registry that does not list the binding",
       sc::ReservedState::known({}),
       sc::ShortcutRegistry{},
       "MostRecentScreenshot",
       ShortcutStatus::Unknown,
       std::nullopt,
       {}},
      {"plutil failed: no conflict, HUD rows unknown",
       sc::ReservedState::unknown(),
       all_registered(),
       "TemplateApply2",
       ShortcutStatus::Unknown,
       std::nullopt,
       {}},
      {"plutil failed: a registered binding is still active",
       sc::ReservedState::unknown(),
       all_registered(),
       "CaptureRegion",
       ShortcutStatus::Active,
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    // The pointer refers into the case itself, which outlives the call. The full set of rows is
    // built each time, although one row is then looked at closely.
    const ShortcutReport report = build_report(c.reserved, c.registry ? &*c.registry : nullptr);
    // Three global rows and 28 HUD rows. This is an ASSERT because row() falls back to the first
    // row and so must not be given an empty report; a wrong count ends the whole test, not just
    // this case.
    ASSERT_EQ(report.rows.size(), 31u) << c.why;
    // The flag must follow the reserved state alone. It has to be true for an empty list that was
    // read, and false for a list that could not be read.
    EXPECT_EQ(report.reserved_known, c.reserved.is_known()) << c.why;
    const ShortcutReportRow& found = row(report, c.id);
    EXPECT_EQ(found.status, c.status) << c.why;
    EXPECT_EQ(found.reason, c.reason) << c.why;
    EXPECT_EQ(found.conflicts, c.conflicts) << c.why;
    // With no list, claiming a conflict would be a guess, so this looks at all rows rather than
    // only the one named in the case.
    if (!c.reserved.is_known()) {
      for (const ShortcutReportRow& any : report.rows) EXPECT_TRUE(any.conflicts.empty()) << c.why;
    }
  }
}

// Rows on one chord name each other, earlier or later, after the macOS hot key.
TEST(BuildReport, RowsSharingAChordNameEachOtherAfterMacOs) {
  // Starts from the real rows so that ids, actions and scopes are the shipped ones, then bends one
  // of them to force an overlap. The unmodified rows do not give one: the known JSON below has no
  // conflict with a Tarnwick source.
  std::vector<RowSpec> specs = row_specs();
  // Keeps the three global rows, LastTarget at index 3 and SlotExecute1 at index 4. The indices
  // used below rest on the order that row_specs() returns.
  specs.resize(5);
  // Only the chords used for matching are replaced; the display text of the row stays “⌘1”. That
  // is why the conflicts expected for this row say ⌘1 although it now collides on ⌘Enter.
  specs[4].chords = specs[3].chords;  // SlotExecute1 on ⌘Enter, as LastTarget
  // One hot key on the shared chord, Command with key code 36. It must appear in both rows, which
  // shows that macOS is matched against each row separately and not just against the first one
  // found.
  const sc::ReservedState reserved =
      sc::ReservedState::known({observed(200, "Spotlight", {sc::kCommandFlag, 36})});
  // The null registry leaves the global rows Unknown but does not matter to the two HUD rows
  // examined here.
  const ShortcutReport report = build_report(specs, reserved, nullptr);
  ASSERT_EQ(report.rows.size(), 5u);
  // The macOS entry must come first, then the other Tarnwick row. That row is named by its action,
  // not its id. The winner reads EarlierRow even here, where the row being described is itself the
  // earlier one: the value names who wins the chord, not who the conflicting party is.
  const std::vector<ShortcutConflict> last_target = {
      {"⌘Enter", "Spotlight", ShortcutConflictSource::Observed, ShortcutConflictWinner::MacOs},
      {"⌘Enter", "Use the session in that slot (attach, send or jump)",
       ShortcutConflictSource::Tarnwick, ShortcutConflictWinner::EarlierRow}};
  EXPECT_EQ(report.rows[3].conflicts, last_target);
  // The mirror image of the list above. The chord text is taken from the row being reported, so
  // both entries show ⌘1, while the names come from the hot key and from LastTarget.
  const std::vector<ShortcutConflict> slot = {
      {"⌘1", "Spotlight", ShortcutConflictSource::Observed, ShortcutConflictWinner::MacOs},
      {"⌘1", "Send to the last successful session", ShortcutConflictSource::Tarnwick,
       ShortcutConflictWinner::EarlierRow}};
  EXPECT_EQ(report.rows[4].conflicts, slot);
  // The row loses its chord twice over, to the macOS hot key and to the row before it.
  // LastTarget's status is not checked here.
  EXPECT_EQ(report.rows[4].status, ShortcutStatus::NotActive);
}

// The report as the page receives it: compact, keys in order, a missing reason as null.
// Unknown: nothing can be said of any row. Known with only macOS's defaults: ⌥⌘4 was
// refused at launch for a hot key that is gone now, the other two are registered, and
// three HUD chords sit on screenshot defaults.
const std::string kUnknownReportJson =
    R"json({"reserved":"unknown","rows":[)json"
    R"json({"id":"CaptureRegion","chord":"⌥⌘4","action":"Capture a region and start a Drop","scope":"global","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"HudToggle","chord":"⌥⌘P","action":"Open the session HUD","scope":"global","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"MostRecentScreenshot","chord":"⌃⌥⌘D","action":"Drop the most recent screenshot","scope":"global","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"LastTarget","chord":"⌘Enter","action":"Send to the last successful session","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute1","chord":"⌘1","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute2","chord":"⌘2","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute3","chord":"⌘3","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute4","chord":"⌘4","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute5","chord":"⌘5","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute6","chord":"⌘6","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute7","chord":"⌘7","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute8","chord":"⌘8","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute9","chord":"⌘9","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign1","chord":"⇧⌘1","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign2","chord":"⇧⌘2","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign3","chord":"⇧⌘3","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign4","chord":"⇧⌘4","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign5","chord":"⇧⌘5","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign6","chord":"⇧⌘6","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign7","chord":"⇧⌘7","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign8","chord":"⇧⌘8","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign9","chord":"⇧⌘9","action":"Assign the selected session to that slot","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"TemplateApply1","chord":"⌃1","action":"Apply prompt template 1","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply2","chord":"⌃2","action":"Apply prompt template 2","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply3","chord":"⌃3","action":"Apply prompt template 3","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply4","chord":"⌃4","action":"Apply prompt template 4","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply5","chord":"⌃5","action":"Apply prompt template 5","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply6","chord":"⌃6","action":"Apply prompt template 6","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply7","chord":"⌃7","action":"Apply prompt template 7","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply8","chord":"⌃8","action":"Apply prompt template 8","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply9","chord":"⌃9","action":"Apply prompt template 9","scope":"hud","status":"unknown","reason":null,"conflicts":[],"executesDropWorkflow":false})json"
    R"json(]})json";

// Four rows are notActive. CaptureRegion has a reason and no conflict, because its refusal is
// recorded but the chord is free now; SlotAssign3 to SlotAssign5 have a conflict and a null
// reason. The quoted name “a macOS keyboard shortcut” comes from the recorded failure, since the
// list no longer has an entry to take it from. Enum values are spelled as the page expects them,
// for example “macOs” and “assumedDefault”.
const std::string kKnownReportJson =
    R"json({"reserved":"known","rows":[)json"
    R"json({"id":"CaptureRegion","chord":"⌥⌘4","action":"Capture a region and start a Drop","scope":"global","status":"notActive","reason":"Tarnwick did not register ⌥⌘4 at launch because macOS used it for “a macOS keyboard shortcut”. macOS no longer uses ⌥⌘4 (that shortcut was turned off or moved). To use ⌥⌘4 in Tarnwick, quit Tarnwick from the menu bar icon and start it again.","conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"HudToggle","chord":"⌥⌘P","action":"Open the session HUD","scope":"global","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"MostRecentScreenshot","chord":"⌃⌥⌘D","action":"Drop the most recent screenshot","scope":"global","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"LastTarget","chord":"⌘Enter","action":"Send to the last successful session","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute1","chord":"⌘1","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute2","chord":"⌘2","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute3","chord":"⌘3","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute4","chord":"⌘4","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute5","chord":"⌘5","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute6","chord":"⌘6","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute7","chord":"⌘7","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute8","chord":"⌘8","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotExecute9","chord":"⌘9","action":"Use the session in that slot (attach, send or jump)","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign1","chord":"⇧⌘1","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign2","chord":"⇧⌘2","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign3","chord":"⇧⌘3","action":"Assign the selected session to that slot","scope":"hud","status":"notActive","reason":null,"conflicts":[{"chord":"⇧⌘3","name":"Save picture of screen as a file","source":"assumedDefault","winner":"macOs"}],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign4","chord":"⇧⌘4","action":"Assign the selected session to that slot","scope":"hud","status":"notActive","reason":null,"conflicts":[{"chord":"⇧⌘4","name":"Save picture of selected area as a file","source":"assumedDefault","winner":"macOs"}],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign5","chord":"⇧⌘5","action":"Assign the selected session to that slot","scope":"hud","status":"notActive","reason":null,"conflicts":[{"chord":"⇧⌘5","name":"Screenshot and recording options","source":"assumedDefault","winner":"macOs"}],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign6","chord":"⇧⌘6","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign7","chord":"⇧⌘7","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign8","chord":"⇧⌘8","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"SlotAssign9","chord":"⇧⌘9","action":"Assign the selected session to that slot","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":true},)json"
    R"json({"id":"TemplateApply1","chord":"⌃1","action":"Apply prompt template 1","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply2","chord":"⌃2","action":"Apply prompt template 2","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply3","chord":"⌃3","action":"Apply prompt template 3","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply4","chord":"⌃4","action":"Apply prompt template 4","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply5","chord":"⌃5","action":"Apply prompt template 5","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply6","chord":"⌃6","action":"Apply prompt template 6","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply7","chord":"⌃7","action":"Apply prompt template 7","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply8","chord":"⌃8","action":"Apply prompt template 8","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false},)json"
    R"json({"id":"TemplateApply9","chord":"⌃9","action":"Apply prompt template 9","scope":"hud","status":"active","reason":null,"conflicts":[],"executesDropWorkflow":false})json"
    R"json(]})json";

// Compares the serialized text instead of parsed values, so a renamed or reordered key, added
// white space, an omitted null or escaped chord symbols all fail here. Changing any wording of a
// row means changing both expected strings.
TEST(ShortcutReportJson, IsCompactWithItsKeysInOrderByteForByte) {
  // With neither a list nor a registry, global and HUD rows alike have nothing to be judged by, so
  // the status is unknown throughout.
  EXPECT_EQ(support::to_compact_json(to_json(build_report(sc::ReservedState::unknown(), nullptr))),
            kUnknownReportJson);
  // The document parses and holds no hot keys, which counts as known and not as unreadable. The
  // screenshot chords ⇧⌘3, ⇧⌘4 and ⇧⌘5 are then filled in as assumed defaults and turn the
  // matching SlotAssign rows off, while ⌃2 is not assumed, so TemplateApply2 stays active.
  const sc::ReservedState assumed =
      sc::reserved_state_from_plutil_output(R"({"AppleSymbolicHotKeys":{}})");
  // Held in a named variable because build_report takes a pointer to it.
  const sc::ShortcutRegistry registry =
      capture_refused_as(sc::ReservedBySystem{60, "a macOS keyboard shortcut"});
  EXPECT_EQ(support::to_compact_json(to_json(build_report(assumed, &registry))), kKnownReportJson);
}

// A plutil stand-in that prints `output` and exits 0, counting its runs; while it runs
// it checks, from another thread, that the registry can be read.
struct StandInPlutil {
  // Read anew at each run, so the test can change what the next call sees by assigning to it.
  std::string output;
  std::atomic<int> runs{0};
  // Starts true and is only ever cleared, so one blocked read in any run is still visible when the
  // test checks it at the end.
  std::atomic<bool> registry_free_while_running{true};
};

sc::ReservedStateSource stand_in(ws::AppHandle& app, const std::shared_ptr<StandInPlutil>& plutil) {
  sc::ReservedStateSource source;
  // A fixed home, so the result does not depend on the account that runs the tests.
  source.home = [] { return std::optional<std::string>("/home/someone"); };
  // The arguments are left unnamed and unused: whatever command line, input and time limit the
  // caller passes, the answer is the prepared output. The test therefore says nothing about how
  // plutil is invoked.
  source.run = [&app, plutil](const std::string&, const std::vector<std::string>&,
                              std::optional<std::string_view>, std::chrono::nanoseconds) {
    ++plutil->runs;
    // Tries to read the registry while the caller is still waiting for plutil. If the caller held
    // the registry's lock across the run, this read would be stuck behind it. It needs a real
    // second thread, hence launch::async: a deferred task would never become ready in wait_for.
    auto reader = std::async(std::launch::async, [&app] {
      return sc::read_registry(app, [](const sc::ShortcutRegistry&) { return true; });
    });
    // Only completion within five seconds matters, not what the read returned. On the first call
    // no registry is installed yet, and a prompt answer still counts as free.
    if (reader.wait_for(5s) != std::future_status::ready)
      plutil->registry_free_while_running = false;
    exec::Bounded ran;
    ran.stdout = plutil->output;
    // Reported as a normal exit whatever the output is. The “unknown” of the second call therefore
    // comes from text that cannot be parsed, not from a failed run.
    ran.outcome = exec::Exited{0, true};
    return ran;
  };
  return source;
}

// Drives the command through the dispatcher and the in-memory shell in two calls. Between them
// both inputs change: the registry is installed and the plutil output turns unreadable. Anything
// remembered from the first call would show up as a wrong value in the second.
TEST(GetShortcutReport, ReadsTheListAfreshOnEveryCallAndFindsTheRegistryOnceInstalled) {
  // The order matters: the bodies are filled before they are moved into the dispatcher, and the
  // hook is set before the options are moved into the app.
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  ws::FakeShellOptions options;
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  ws::FakeAppHandle app(std::move(options));
  auto plutil = std::make_shared<StandInPlutil>();
  // Hot key 60, enabled, with key code 21 and modifier mask 1572864, which is 0x180000: Option
  // with Command. That is ⌥⌘4, so the entry collides with CaptureRegion, row 0.
  plutil->output = R"({"AppleSymbolicHotKeys":{"60":{"enabled":true,"value":{"type":"standard",)"
                   R"("parameters":[52,21,1572864]}}}})";
  // Must be in place before the first invoke, as the command takes its list from this managed
  // source and not from the real system.
  app.manage(stand_in(app, plutil));

  const ws::InvokeResult before =
      app.invoke_and_wait("settings", "get_shortcut_report", support::Json::object());
  ASSERT_TRUE(before.ok);
  EXPECT_EQ(before.value["reserved"], "known");
  // No ManagedShortcuts is managed yet, so the global row cannot be judged, though the list itself
  // was read.
  EXPECT_EQ(before.value["rows"][0]["status"], "unknown");
  // The conflict is shown even without a registry, and macOS is taken as the winner. Undecided is
  // the answer when the binding is known to be registered, as in the table above.
  EXPECT_EQ(before.value["rows"][0]["conflicts"][0]["winner"], "macOs");

  // Added only after the first call, so the command has to look the registry up at each call; a
  // lookup kept from the first would still find nothing.
  app.manage(std::make_shared<sc::ManagedShortcuts>(
      capture_refused_as(sc::ReservedBySystem{60, "a macOS keyboard shortcut"})));
  plutil->output = "not JSON";
  const ws::InvokeResult after =
      app.invoke_and_wait("settings", "get_shortcut_report", support::Json::object());
  // A list that cannot be parsed is not an error of the command. The call succeeds and the report
  // says “unknown” instead.
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.value["reserved"], "unknown");
  // The launch results outlast the unreadable list: the refused CaptureRegion stays notActive and
  // the registered HudToggle stays active, since global rows take their status from the registry.
  EXPECT_EQ(after.value["rows"][0]["status"], "notActive");
  EXPECT_EQ(after.value["rows"][1]["status"], "active");
  // One run per call. A cached list would leave the count at 1, and a second read within a call
  // would push it above 2.
  EXPECT_EQ(plutil->runs, 2);
  // Covers both runs, with and without an installed registry.
  EXPECT_TRUE(plutil->registry_free_while_running);
}

}  // namespace
}  // namespace tarnwick::commands
