#pragma once
// Building the core once at start-up from what the shell restored from disk: the core
// queue, the nine port queues, the initial state with its start-up health entries and
// first store requests, and the snapshot cell at revision 0. Nothing is published here;
// the actor's first publish sends revision 1.

#include <memory>
#include <optional>
#include <vector>

#include "core/actor/loop/core_actor.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/ports.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "core/actor/notices/health_entries.hpp"
#include "core/model/agents/aliases_document.hpp"
#include "core/model/history/history_document.hpp"
#include "core/model/registry/last_target.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/settings/settings.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

// The transports besides tmux for which the shell runs a scan lane.
struct ScanLanes {
  bool ghostty = true;
  bool apple_terminal = true;
  bool iterm2 = true;
  bool cmux = true;
  bool detect_only = true;
};

struct CoreBoot {
  Settings settings;
  std::vector<SessionSlotRecord> session_slots;  // the records of "session-slots.json"
  HistoryDocument history;
  std::vector<StorageRecovery> recoveries;       // data files set aside at start-up
  std::vector<StorageDegradation> degradations;  // storage problems found at start-up
  std::optional<LastTargetRecord> last_target;   // "lastSuccess" of "last-target.json"
  // When the shell called build_with; the scan schedule's first slots are due then.
  std::optional<support::MonotonicInstant> started_at;
  AliasesDocument aliases;
  std::optional<TelemetrySink> telemetry;
  // The shell changed the document while restoring it: write it back at once.
  bool save_settings = false;
  bool save_aliases = false;
  bool save_history = false;
  ScanLanes lanes;
};

struct CoreParts {
  CoreActor actor;
  CoreHandle handle;
  std::shared_ptr<SnapshotCell> snapshots;  // the observers' side of the cell
  PortQueues ports;                         // the adapters' side of the port queues
};

CoreParts build_with(CoreBoot boot, std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::core
