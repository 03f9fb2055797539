/*
 * Rebuilds the program's state at start from the files in the data folder. restore_state() goes
 * through numbered steps and fills one StartupState; restore() loads each document and, on
 * failure, gives a default and records the trouble, so the start goes on. Later steps rely on
 * earlier ones: the diagnostic log needs the settings, and legacy capture names need both history
 * and capture store. Recoveries and degradations gather on the way and are announced near the end,
 * and save flags mark documents to be written back. Without a data folder the steps that read
 * files are skipped.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/model/agents/aliases_document.hpp"
#include "platform/axuielement/process_trust.hpp"
#include "src/persistence/aliases_file.hpp"
#include "src/persistence/data_folder_refusal.hpp"
#include "src/persistence/history_file.hpp"
#include "src/persistence/history_migration.hpp"
#include "src/persistence/last_target_file.hpp"
#include "src/persistence/run_marker.hpp"
#include "src/persistence/session_slots_file.hpp"
#include "src/persistence/settings_file.hpp"
#include "src/persistence/versioned_document.hpp"
#include "src/shell/recovery_notification.hpp"
#include "src/shell/startup_state.hpp"
#include "src/windows/accessibility_display.hpp"
#include "src/windows/spike_hud_a11y.hpp"
#include "support/fatal.hpp"
#include "support/rfc3339.hpp"

namespace tarnwick::shell {
namespace {

using core::StorageDegradation;
using persistence::LoadStatus;

// One document as the start-up read left it.
template <typename Document>
struct Restored {
  // The document as loaded, or the default when unreadable is true.
  Document document;
  bool migrated = false;
  // Filled from the load status only when migrated is true; the log lines print it as the old
  // schema version.
  std::optional<std::uint32_t> migrated_from;
  std::optional<persistence::RecoveryNotice> notice;
  // Not the same as having a notice: a notice comes with a load that succeeded after a recovery,
  // while this means the load gave no document.
  bool unreadable = false;
};

// Loads a document; a file that cannot be read at all leaves the default, says so on
// the given line (none: no line), and becomes an unreadable-file degradation.
template <persistence::DomainFile Kind>
Restored<typename Kind::Document> restore(const persistence::DomainDir& dir,
                                          std::optional<std::string_view> line,
                                          std::vector<StorageDegradation>& degradations) {
  auto loaded = persistence::read::load<Kind>(dir);
  if (!loaded) {
    if (line) support::diag(std::string(*line) + loaded.error().display());
    // Recorded even when no line is printed, so the last target and the session slots, which pass
    // none, are still announced to the user.
    degradations.push_back(
        StorageDegradation{StorageDegradation::FileUnreadable{std::string(Kind::kFileName)}});
    return {Kind::default_document(), false, std::nullopt, std::nullopt, true};
  }
  // Only the document and the notice are moved out of loaded; its status is still read below.
  Restored<typename Kind::Document> restored{std::move(loaded->document), false, std::nullopt,
                                             std::move(loaded->notice), false};
  if (loaded->status.kind == LoadStatus::Kind::MigratedForward) {
    restored.migrated = true;
    restored.migrated_from = loaded->status.from;
  }
  return restored;
}

std::string recovery_text(const persistence::RecoveryNotice& notice) {
  return notice.file_name + " was set aside as " + notice.backup.inner.string() + " (" +
         notice.status.debug() + ")";
}

// Whole seconds since 1970-01-01 UTC, rounded down, as the pruning of designations
// counts; the clock's text reads as nanoseconds.
std::int64_t unix_seconds(const support::ClockPort& clock) {
  auto nanoseconds = support::parse_rfc3339(clock.now());
  // A clock text that does not parse counts as the epoch itself.
  if (!nanoseconds) return 0;
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  std::int64_t seconds = *nanoseconds / kPerSecond;
  // Division truncates toward zero, so a time before 1970 with a fraction needs one less:
  // -1,500,000,000 divides to -1 with remainder -500,000,000 and becomes -2.
  if (*nanoseconds % kPerSecond < 0) --seconds;
  return seconds;
}

// Why the data folder was refused, as a sentence the user is shown: what the look-up of
// the folder said (its way, its lock); none for a folder that could not be made or opened,
// whose cause is a bare system message.
std::string refusal_sentence(const persistence::StorageError& error) {
  // An empty cause must return here, because front() and back() below need at least one character.
  if (error.kind != persistence::StorageError::Kind::PathResolver || error.cause.empty()) return {};
  std::string sentence = error.cause;
  // Raises only the ASCII letters a to z; another first character stays as it is. With the full
  // stop added below, "the lock is held" becomes "The lock is held."
  if (sentence.front() >= 'a' && sentence.front() <= 'z') sentence.front() -= 'a' - 'A';
  if (sentence.back() != '.') sentence += '.';
  return sentence;
}

// Judges the previous run by the marker it left and writes this run's marker.
PreviousRunFacts begin_run(const persistence::DomainDir& dir, const support::ClockPort& clock) {
  // One call both judges the old marker and writes the new one, so it belongs once in a start.
  const persistence::RunMarkerOutcome marker = persistence::marker::begin_run(dir, clock.now());
  PreviousRunFacts facts;
  facts.ended_abnormally = marker.previous_run == persistence::PreviousRun::EndedAbnormally;
  if (facts.ended_abnormally) support::diag("previous run ended abnormally");
  for (const auto& error : marker.errors) support::diag("run marker degraded: " + error.display());
  // The marker's errors are logged and kept as this flag; they are not added to the degradations
  // here.
  facts.marker_failed = !marker.errors.empty();
  return facts;
}

}  // namespace

// env.clock must be set even when there is no data folder, since the pruning in step 8 reads it in
// either case.
StartupState restore_state(platform::window_shell::AppHandle& app, const SetupEnvironment& env) {
  StartupState state;
  // A reference into state, so what is written to boot leaves with the returned value.
  core::CoreBoot& boot = state.boot;

  enter_step(env, "1 activation policy");
  app.desktop().set_activation_policy(platform::ActivationPolicy::Accessory);
  enter_step(env, "2 developer experiment");
  windows::spike_hud_a11y::setup(app);
  enter_step(env, "3 reduced transparency");
  windows::accessibility_display::setup(app);

  enter_step(env, "4 data folder");
  auto dir = persistence::DomainDir::resolve(app);
  if (dir) {
    // From here on, a set state.dir is the test for whether stored files can be used.
    state.dir = std::move(dir).value();
  } else {
    support::diag("could not open the storage directory: " + dir.error().display());
    boot.degradations.push_back(
        StorageDegradation{StorageDegradation::Unavailable{refusal_sentence(dir.error())}});
    // The same sentence as in the degradation, kept in the app so that it can be looked up after
    // the start.
    app.manage(persistence::DataFolderRefusal{refusal_sentence(dir.error())});
  }

  // Declared ahead of the steps because each fills its own and step 14 gathers them. One whose
  // step was skipped stays empty.
  std::optional<persistence::RecoveryNotice> settings_notice, aliases_notice, last_target_notice,
      slots_notice, history_notice, captures_notice;
  bool settings_migrated = false;
  std::optional<std::uint32_t> settings_from;

  enter_step(env, "5 settings");
  if (state.dir) {
    auto settings = restore<persistence::SettingsFile>(
        *state.dir, "could not read stored settings: ", boot.degradations);
    boot.settings = std::move(settings.document);
    settings_notice = std::move(settings.notice);
    settings_migrated = settings.migrated;
    settings_from = settings.migrated_from;
    state.unreadable.settings = settings.unreadable;
  }

  enter_step(env, "6 diagnostic log");
  // Has to follow step 5, which supplies the setting. It also runs without a data folder, then
  // with the settings boot began with.
  state.log_level = env.diagnostic_log(app, boot.settings.diagnostic_log);

  // Before the history and the capture index are read, which on large files takes
  // seconds: a run killed meanwhile is still reported at the next start. After the
  // diagnostic log, so that the run's log holds what the marker told.
  enter_step(env, "6 run marker");
  if (state.dir) state.previous_run = begin_run(*state.dir, *env.clock);

  enter_step(env, "7 aliases");
  bool aliases_migrated = false;
  std::optional<std::uint32_t> aliases_from;
  if (state.dir) {
    auto aliases = restore<persistence::AliasesFile>(
        *state.dir, "could not read stored agent designations: ", boot.degradations);
    boot.aliases = std::move(aliases.document);
    aliases_notice = std::move(aliases.notice);
    aliases_migrated = aliases.migrated;
    aliases_from = aliases.migrated_from;
    state.unreadable.aliases = aliases.unreadable;
  }

  enter_step(env, "8 pruning of manual agent designations");
  // Changes the document in memory only; save_aliases is what asks for it to be written.
  const core::ManualAgentPrune pruned = boot.aliases.prune_manual_agents(unix_seconds(*env.clock));
  // With 2 expired and 1 over the limit the line reports 3 and the document is marked for saving;
  // with nothing dropped neither happens.
  if (const std::size_t sum = pruned.expired + pruned.over_limit; sum > 0) {
    support::diag("startup cleanup dropped " + std::to_string(sum) +
                  " manual agent designation(s) (" + std::to_string(pruned.expired) +
                  " past the retention bound, " + std::to_string(pruned.over_limit) +
                  " over the count bound)");
    boot.save_aliases = true;
  }
  // aliases_from is filled together with this flag in restore(), so it is dereferenced only under
  // this test.
  if (aliases_migrated) {
    support::diag("migrated stored agent designations forward from schema version " +
                  std::to_string(*aliases_from) + "; persisting the migrated document");
    boot.save_aliases = true;
  }

  enter_step(env, "9 last target");
  if (state.dir) {
    auto last_target =
        restore<persistence::LastTargetFile>(*state.dir, std::nullopt, boot.degradations);
    boot.last_target = std::move(last_target.document);
    last_target_notice = std::move(last_target.notice);
    state.unreadable.last_target = last_target.unreadable;
  }

  enter_step(env, "10 session slots");
  if (state.dir) {
    auto slots =
        restore<persistence::SessionSlotsFile>(*state.dir, std::nullopt, boot.degradations);
    boot.session_slots = std::move(slots.document);
    slots_notice = std::move(slots.notice);
    state.unreadable.session_slots = slots.unreadable;
  }

  enter_step(env, "11 history");
  bool history_migrated = false;
  if (state.dir) {
    auto history = restore<persistence::HistoryFile>(
        *state.dir, "could not read the Drop History: ", boot.degradations);
    boot.history = std::move(history.document);
    history_notice = std::move(history.notice);
    // Needed in step 13, where a migrated history is saved even if no legacy name was resolved.
    history_migrated = history.migrated;
    state.unreadable.history = history.unreadable;
  }

  enter_step(env, "12 capture store");
  if (state.dir) {
    auto capture_dir = capture_store::CaptureDir::resolve(app);
    // Trouble with the capture folder or its index is logged but adds no degradation.
    // state.captures then stays empty and step 13 leaves the legacy names alone.
    if (!capture_dir) {
      support::diag("could not open the capture folder: " + capture_dir.error().message());
    } else {
      // state.dir is passed without a move because steps 14 and 15 still use it.
      auto opened =
          capture_store::CaptureStore::open(std::move(capture_dir).value(), state.dir, env.clock);
      if (!opened) {
        support::diag("could not read the capture index: " + opened.error().display());
      } else {
        if (opened->removed > 0) {
          support::diag(std::to_string(opened->removed) +
                        " capture record(s) named files that are no longer on disk and were "
                        "dropped from the index");
        }
        if (opened->notice) {
          support::diag("the capture index was recovered: " + recovery_text(*opened->notice));
          captures_notice = opened->notice;
        }
        support::diag("capture index loaded (" + opened->status.debug() + ")");
        const bool trusted = platform::process_trust::is_process_trusted();
        support::diag(std::string("accessibility trusted = ") + (trusted ? "true" : "false"));
        // Set only after the index has loaded, so a filled state.captures means there is a usable
        // index.
        state.captures = std::move(opened->store);
      }
    }
  }

  enter_step(env, "13 legacy capture names");
  bool legacy_resolved = false;
  // An unreadable history left only the default document, which must not lead to a save.
  if (state.captures && !state.unreadable.history) {
    auto& records = boot.history.records;
    // Looks first whether a record still has legacy names, so that the index is not entered for
    // nothing.
    const bool any_legacy = std::any_of(records.begin(), records.end(), [](const auto& record) {
      return !record.legacy_capture_names.empty();
    });
    if (any_legacy) {
      // The resolving runs inside with_index(), which hands it the store's captures; its result
      // helps decide below whether the history is saved.
      legacy_resolved = state.captures->with_index([&](const auto& captures) {
        return persistence::domain_file::resolve_legacy_capture_names(records, captures);
      });
    }
  }
  // A history that could not be read is never written over this run.
  boot.save_history = !state.unreadable.history && (legacy_resolved || history_migrated);

  enter_step(env, "14 start-up notices");
  // This is the order in which the recoveries are announced: history comes before the session
  // slots although it was read after them.
  for (const auto* notice : {&settings_notice, &aliases_notice, &last_target_notice,
                             &history_notice, &slots_notice, &captures_notice}) {
    if (*notice) boot.recoveries.push_back((*notice)->to_storage_recovery());
  }
  if (boot.settings.retention_days.normalized) {
    // Has to be added before announce_at_start() below, which finds the retention correction in
    // this list.
    boot.degradations.push_back(
        StorageDegradation{StorageDegradation::RetentionNormalized{"settings.json"}});
    boot.save_settings = true;
  }
  // Without a data folder the pointer is null, so no claim is made and no notice log is cleared.
  recovery_notification::announce_at_start(app, state.dir.get(), boot.recoveries,
                                           boot.degradations);
  // A migration gives no desktop notice, only this line and the request to save.
  if (settings_migrated) {
    support::diag("migrated stored settings forward from schema version " +
                  std::to_string(*settings_from) + "; persisting the migrated document");
    boot.save_settings = true;
  }

  enter_step(env, "15 telemetry queue");
  if (state.dir) {
    // The two ends of one channel: the core gets the sink through boot, and the receiver stays in
    // state. Without a data folder neither is set.
    auto [sink, receiver] = core::telemetry_channel();
    // Has to be read before the next line moves the sink away.
    state.telemetry_withdrawals = sink.withdrawals;
    boot.telemetry = std::move(sink);
    state.telemetry = std::move(receiver);
  }
  return state;
}

}  // namespace tarnwick::shell
