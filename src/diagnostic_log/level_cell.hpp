#pragma once
// The diagnostic log's level for the whole run: one atomic byte, written by the
// follower of the settings and read by the log's reader for every line, with no
// further ordering. Any thread.

#include <atomic>
#include <cstdint>

#include "core/model/settings/settings_enumerations.hpp"

namespace tarnwick::diagnostic_log {

class LevelCell {
 public:
  explicit LevelCell(core::DiagnosticLogLevel level) { store(level); }

  core::DiagnosticLogLevel load() const {
    return value_.load(std::memory_order_relaxed) == 0 ? core::DiagnosticLogLevel::Off
                                                       : core::DiagnosticLogLevel::Standard;
  }
  void store(core::DiagnosticLogLevel level) {
    value_.store(level == core::DiagnosticLogLevel::Off ? 0 : 1, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint8_t> value_;
};

}  // namespace tarnwick::diagnostic_log
