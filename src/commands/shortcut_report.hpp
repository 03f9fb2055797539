#pragma once
// The shortcut report of the settings page: one row per chord the system answers to (the
// three global bindings and the 28 chords of the HUD page), each with whether it works
// now, why not, and what else uses the same chord. Built afresh from the reserved state
// and the registry of installed bindings; pure, any thread.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/shortcuts/reserved_state.hpp"
#include "src/shortcuts/shortcut_binding.hpp"
#include "src/shortcuts/shortcut_registry.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::commands {

enum class ShortcutScope { Global, Hud };
enum class ShortcutStatus { Active, NotActive, Unknown };
enum class ShortcutConflictSource { Observed, AssumedDefault, Tarnwick };
enum class ShortcutConflictWinner { MacOs, EarlierRow, Undecided };

struct ShortcutConflict {
  std::string chord;
  std::string name;
  ShortcutConflictSource source = ShortcutConflictSource::Observed;
  ShortcutConflictWinner winner = ShortcutConflictWinner::MacOs;

  bool operator==(const ShortcutConflict&) const = default;
};

struct ShortcutReportRow {
  std::string id;
  std::string chord;
  std::string action;
  ShortcutScope scope = ShortcutScope::Hud;
  ShortcutStatus status = ShortcutStatus::Unknown;
  std::optional<std::string> reason;
  std::vector<ShortcutConflict> conflicts;
  bool executes_drop_workflow = false;
};

struct ShortcutReport {
  // Whether the system hot-key list could be read.
  bool reserved_known = false;
  std::vector<ShortcutReportRow> rows;
};

support::Json to_json(const ShortcutReport& report);

// The input of one row.
struct RowSpec {
  std::string id;
  std::string chord;
  std::string action;
  std::vector<shortcuts::MacChord> chords;
  // The global binding behind the row; none for the HUD's chords.
  std::optional<shortcuts::ShortcutId> binding;
  ShortcutScope scope = ShortcutScope::Hud;
  bool executes_drop_workflow = false;
};

RowSpec global_row(const shortcuts::ShortcutBinding& binding, std::string action,
                   bool executes_drop_workflow);
// The 31 rows in report order.
std::vector<RowSpec> row_specs();

// Why a global binding is not active, for its row; none when the chord now belongs to a
// macOS hot key other than the one that refused it (the row's conflict says it).
std::optional<std::string> failure_reason(const shortcuts::ShortcutRegistrationFailure& failure,
                                          const shortcuts::ReservedState& reserved,
                                          std::span<const ShortcutConflict> conflicts);

// `registry`: null before the global bindings are installed.
ShortcutReport build_report(const shortcuts::ReservedState& reserved,
                            const shortcuts::ShortcutRegistry* registry);
// The same over other rows.
ShortcutReport build_report(std::span<const RowSpec> specs,
                            const shortcuts::ReservedState& reserved,
                            const shortcuts::ShortcutRegistry* registry);

}  // namespace tarnwick::commands
