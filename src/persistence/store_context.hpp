#pragma once
// The storage worker's own state and the means its jobs work with: the data directory,
// the capture store when it could be opened, the blocking pool, and the run's durability
// bookkeeping. Only the worker's thread reads or changes it.

#include <functional>
#include <memory>

#include "src/persistence/capture_store_port.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/file_system_port.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::persistence {

// The documents whose loading at start-up ended in a storage error. The run goes on with
// defaults and never writes over these files.
struct UnreadableAtStart {
  bool settings = false;
  bool aliases = false;
  bool last_target = false;
  bool history = false;
  bool session_slots = false;

  bool any() const { return settings || aliases || last_target || history || session_slots; }
};

struct StoreContext {
  std::shared_ptr<DomainDir> dir;
  std::shared_ptr<CaptureStorePort> capture_store;  // none when it could not be opened
  support::BlockingPool* pool = nullptr;
  FileSystemPort* fs = &real_file_system();
  UnreadableAtStart unreadable_at_start;
  bool not_durable = false;  // a write of this run failed, was refused or was interrupted
  // Called by a capture-store job before each of its blocking steps; the worker serves
  // the document saves queued meanwhile.
  std::function<void()> between_steps;
};

}  // namespace tarnwick::persistence
