/*
 * Builds the list of Tarnwick's shortcuts with the state of each. row_specs lays out the rows, and
 * build_report compares their chords with those macOS reserves and with each other. Global rows
 * then take their status from the registry's result at launch, the HUD rows from their conflicts
 * alone. to_json turns the finished report into the page's form.
 */
#include "src/commands/shortcut_report.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "src/shortcuts/conflict.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {
namespace {

namespace sc = shortcuts;

// The virtual key codes of the digits 1 to 9 on a US keyboard.
constexpr std::array<std::uint16_t, 9> kDigitKeyCodes = {18, 19, 20, 21, 23, 22, 26, 28, 25};

// Leaves the binding empty, which is how build_report tells a HUD row from a global one and skips
// the registry for it.
RowSpec hud_row(std::string id, std::string chord, std::string action, sc::MacChord mac,
                bool executes_drop_workflow) {
  return {std::move(id), std::move(chord),   std::move(action),     {mac},
          std::nullopt,  ShortcutScope::Hud, executes_drop_workflow};
}

std::string_view scope_text(ShortcutScope scope) {
  return scope == ShortcutScope::Global ? "global" : "hud";
}

std::string_view status_text(ShortcutStatus status) {
  // With no default case, a compiler can warn when an enumerator is missing here. The return after
  // the switch serves a value that matches none.
  switch (status) {
    case ShortcutStatus::Active:
      return "active";
    case ShortcutStatus::NotActive:
      return "notActive";
    case ShortcutStatus::Unknown:
      return "unknown";
  }
  return "unknown";
}

std::string_view source_text(ShortcutConflictSource source) {
  switch (source) {
    case ShortcutConflictSource::Observed:
      return "observed";
    case ShortcutConflictSource::AssumedDefault:
      return "assumedDefault";
    case ShortcutConflictSource::Tarnwick:
      return "tarnwick";
  }
  return "observed";
}

std::string_view winner_text(ShortcutConflictWinner winner) {
  switch (winner) {
    case ShortcutConflictWinner::MacOs:
      return "macOs";
    case ShortcutConflictWinner::EarlierRow:
      return "earlierRow";
    case ShortcutConflictWinner::Undecided:
      return "undecided";
  }
  return "macOs";
}

// Every chord of every row, with the row it belongs to.
struct ListedChord {
  // Index into the specs the report is built from.
  std::size_t row;
  sc::MacChord chord;
};

std::vector<ShortcutConflict> row_conflicts(std::span<const RowSpec> specs,
                                            const std::vector<ListedChord>& listed, std::size_t row,
                                            const sc::ReservedState& reserved) {
  std::vector<ShortcutConflict> conflicts;
  // With the reserved chords unknown no conflict is listed, not even one between two Tarnwick
  // rows. An empty list therefore means "no conflict" only when the report's reserved_known is
  // true.
  if (!reserved.is_known()) return conflicts;
  std::vector<sc::MacChord> others;
  // Runs parallel to `others`: a conflict gives an index into `others`, and the same index here
  // leads back to the row. With one chord per row and row 1 under test, others[1] belongs to row
  // 2, so the two must be filled together.
  std::vector<std::size_t> other_rows;
  for (const ListedChord& entry : listed) {
    // A row's own chords are left out, or it would conflict with itself.
    if (entry.row == row) continue;
    others.push_back(entry.chord);
    other_rows.push_back(entry.row);
  }
  const RowSpec& spec = specs[row];
  for (const sc::MacChord& chord : spec.chords) {
    for (const sc::Conflict& conflict : sc::conflicts_for(chord, others, reserved)) {
      if (const auto* held = std::get_if<sc::ReservedConflict>(&conflict)) {
        conflicts.push_back({spec.chord, held->reserved.name,
                             held->reserved.source == sc::ReservedSource::Observed
                                 ? ShortcutConflictSource::Observed
                                 : ShortcutConflictSource::AssumedDefault,
                             ShortcutConflictWinner::MacOs});
      } else {
        const auto& other = std::get<sc::OtherChordConflict>(conflict);
        conflicts.push_back({spec.chord, specs[other_rows[other.index]].action,
                             ShortcutConflictSource::Tarnwick, ShortcutConflictWinner::EarlierRow});
      }
    }
  }
  return conflicts;
}

void settle_global_row(ShortcutReportRow& row, sc::ShortcutId id, const sc::ReservedState& reserved,
                       const sc::ShortcutRegistry* registry) {
  // Without a registry, or when it knows the id neither as failed nor as registered, the row keeps
  // the status it was created with.
  if (registry == nullptr) return;
  if (const auto* failure = registry->find_failure(id)) {
    row.status = ShortcutStatus::NotActive;
    // Reads row.conflicts, so the conflicts must be filled in before this function is called, and
    // their winners must still be as row_conflicts set them.
    row.reason = failure_reason(*failure, reserved, row.conflicts);
    return;
  }
  if (registry->find_registered(id) != nullptr) {
    row.status = ShortcutStatus::Active;
    // The chord was ours at launch; whether macOS or Tarnwick gets a press now is open.
    for (ShortcutConflict& conflict : row.conflicts) {
      if (conflict.winner == ShortcutConflictWinner::MacOs) {
        conflict.winner = ShortcutConflictWinner::Undecided;
      }
    }
  }
}

}  // namespace

RowSpec global_row(const sc::ShortcutBinding& binding, std::string action,
                   bool executes_drop_workflow) {
  return {std::string(sc::shortcut_id_name(binding.id)),
          binding.chord,
          std::move(action),
          {binding.mac_chord},
          binding.id,
          ShortcutScope::Global,
          executes_drop_workflow};
}

// The order here is the order of the report: three global rows, the last target, then nine rows
// each for using a slot, assigning a slot and applying a template, 31 in all. SlotAssign1 is thus
// at index 13.
std::vector<RowSpec> row_specs() {
  std::vector<RowSpec> specs;
  specs.push_back(global_row(sc::story_binding(sc::ShortcutId::CaptureRegion),
                             "Capture a region and start a Drop", true));
  specs.push_back(
      global_row(sc::story_binding(sc::ShortcutId::HudToggle), "Open the session HUD", false));
  specs.push_back(global_row(sc::story_binding(sc::ShortcutId::MostRecentScreenshot),
                             "Drop the most recent screenshot", true));
  specs.push_back(hud_row("LastTarget", "⌘Enter", "Send to the last successful session",
                          {sc::kCommandFlag, 36}, true));
  for (std::size_t i = 0; i < kDigitKeyCodes.size(); ++i) {
    // The key code comes from the table because the codes do not rise evenly: i = 4 gives
    // "SlotExecute5", "⌘5" and code 23, while i = 5 gives "SlotExecute6" and code 22.
    specs.push_back(hud_row(fmt::format("SlotExecute{}", i + 1), fmt::format("⌘{}", i + 1),
                            "Use the session in that slot (attach, send or jump)",
                            {sc::kCommandFlag, kDigitKeyCodes[i]}, true));
  }
  for (std::size_t i = 0; i < kDigitKeyCodes.size(); ++i) {
    specs.push_back(hud_row(fmt::format("SlotAssign{}", i + 1), fmt::format("⇧⌘{}", i + 1),
                            "Assign the selected session to that slot",
                            {sc::kShiftFlag | sc::kCommandFlag, kDigitKeyCodes[i]}, true));
  }
  for (std::size_t i = 0; i < kDigitKeyCodes.size(); ++i) {
    specs.push_back(hud_row(fmt::format("TemplateApply{}", i + 1), fmt::format("⌃{}", i + 1),
                            fmt::format("Apply prompt template {}", i + 1),
                            {sc::kControlFlag, kDigitKeyCodes[i]}, false));
  }
  return specs;
}

// Explains why a chord was not registered, adjusted to what macOS reserves now. If the refusing
// hot key still holds the chord, or the failure was of another kind, the launch message stands. If
// a different hot key holds it, there is no reason text. If none does, the user is told to restart
// Tarnwick.
std::optional<std::string> failure_reason(const sc::ShortcutRegistrationFailure& failure,
                                          const sc::ReservedState& reserved,
                                          std::span<const ShortcutConflict> conflicts) {
  const sc::FailureReport report = failure.report();
  std::string joined = report.message + " " + report.user_action;
  const auto* refused = std::get_if<sc::ReservedBySystem>(&failure.reason);
  // Only a refusal over a reserved chord can go out of date this way, and it can be checked only
  // while the reserved chords are known.
  if (refused == nullptr || !reserved.is_known()) return joined;
  bool macos_holds_it = false;
  for (const ShortcutConflict& conflict : conflicts) {
    if (conflict.winner != ShortcutConflictWinner::MacOs) continue;
    if (conflict.name == refused->name) return joined;
    // Noted without returning, since a later conflict may still carry the name from launch.
    // Refused for "A" with conflicts "B" and "A" must give the launch message, not an empty
    // reason.
    macos_holds_it = true;
  }
  // Another macOS hot key holds the chord now: the conflict in the row says so.
  if (macos_holds_it) return std::nullopt;
  return fmt::format(
      "Tarnwick did not register {0} at launch because macOS used it for “{1}”. macOS no longer "
      "uses {0} (that shortcut was turned off or moved). To use {0} in Tarnwick, quit Tarnwick "
      "from the menu bar icon and start it again.",
      failure.binding.chord, refused->name);
}

ShortcutReport build_report(const sc::ReservedState& reserved,
                            const sc::ShortcutRegistry* registry) {
  // The temporary vector lives until the call returns, so the span over it stays valid throughout.
  // The report copies the texts it keeps.
  return build_report(row_specs(), reserved, registry);
}

ShortcutReport build_report(std::span<const RowSpec> specs, const sc::ReservedState& reserved,
                            const sc::ShortcutRegistry* registry) {
  // Collected for all rows before the first is examined, so that a row is also compared with those
  // after it.
  std::vector<ListedChord> listed;
  for (std::size_t row = 0; row < specs.size(); ++row) {
    for (const sc::MacChord& chord : specs[row].chords) listed.push_back({row, chord});
  }
  ShortcutReport report;
  report.reserved_known = reserved.is_known();
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const RowSpec& spec = specs[index];
    ShortcutReportRow row;
    row.id = spec.id;
    row.chord = spec.chord;
    row.action = spec.action;
    row.scope = spec.scope;
    row.executes_drop_workflow = spec.executes_drop_workflow;
    row.conflicts = row_conflicts(specs, listed, index, reserved);
    // The conflicts are already in the row here, as both branches depend on them. A HUD row has no
    // registration to ask about: one conflict of either kind makes it not active, and with the
    // reserved chords unknown it keeps its initial status.
    if (spec.binding) {
      settle_global_row(row, *spec.binding, reserved, registry);
    } else if (reserved.is_known()) {
      row.status = row.conflicts.empty() ? ShortcutStatus::Active : ShortcutStatus::NotActive;
    }
    report.rows.push_back(std::move(row));
  }
  return report;
}

support::Json to_json(const ShortcutReport& report) {
  support::Json rows = support::Json::array();
  for (const ShortcutReportRow& row : report.rows) {
    support::Json conflicts = support::Json::array();
    for (const ShortcutConflict& conflict : row.conflicts) {
      support::Json entry = support::Json::object();
      entry["chord"] = conflict.chord;
      entry["name"] = conflict.name;
      entry["source"] = source_text(conflict.source);
      entry["winner"] = winner_text(conflict.winner);
      conflicts.push_back(std::move(entry));
    }
    support::Json entry = support::Json::object();
    entry["id"] = row.id;
    entry["chord"] = row.chord;
    entry["action"] = row.action;
    entry["scope"] = scope_text(row.scope);
    entry["status"] = status_text(row.status);
    // The key is present even without a reason, as null.
    entry["reason"] = row.reason ? support::Json(*row.reason) : support::Json(nullptr);
    entry["conflicts"] = std::move(conflicts);
    entry["executesDropWorkflow"] = row.executes_drop_workflow;
    rows.push_back(std::move(entry));
  }
  support::Json json = support::Json::object();
  // Tells the page how to read empty conflict lists: under "unknown" nothing was compared.
  json["reserved"] = report.reserved_known ? "known" : "unknown";
  json["rows"] = std::move(rows);
  return json;
}

}  // namespace tarnwick::commands
