#pragma once
// Why this run does not use its data folder, as its start found: the shell manages it
// (nothing is managed when the folder is used), so that what would keep something there
// says why it keeps nothing and what to change. Immutable; any thread.

#include <string>

#include "core/actor/notices/health_entries.hpp"

namespace tarnwick::persistence {

struct DataFolderRefusal {
  // A sentence naming the part of the way at fault and what to change; empty when the
  // start could only tell that the folder could not be made.
  std::string reason;

  // What the user can do: the reason's remedy, then a new start.
  std::string user_action() const { return core::refused_data_folder_action(reason); }
};

}  // namespace tarnwick::persistence
