#pragma once
// The native permission probes, by requirement index (0 iTerm2, 1 Terminal.app and 2
// Ghostty automation, 3 Accessibility trust, 4 event posting; see requirement_table):
//   inspect           reads the current status and never prompts;
//   request_on_worker lets the system ask the user, and may block its thread for as long
//                     as the system's dialog is up.
// The permissions adapter and the Ghostty adapter take one of these. The program's is
// MacTccBackend (mac_tcc_backend.hpp); tests that need other answers use
// ScriptedTccBackend (scripted_tcc_backend.hpp), whose answers they set per index.
//
// Threading: implementations are called from many threads at once; they keep no
// per-call state. An index outside 0 to 4 answers Failed.

#include <cstddef>

#include "src/permissions/tcc_inspection.hpp"

namespace tarnwick::permissions::terminal_tcc {

class TccBackend {
 public:
  virtual ~TccBackend() = default;
  virtual TccAnswer inspect(std::size_t index) const = 0;
  virtual TccAnswer request_on_worker(std::size_t index) const = 0;
};

}  // namespace tarnwick::permissions::terminal_tcc
