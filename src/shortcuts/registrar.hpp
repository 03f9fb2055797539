#pragma once
// What installing the global bindings needs from a hot-key facility: register a hot key
// with its press handler, release every hot key, and ask whether a hot key is held.
// Implementations say which threads may call them.

#include <string>

#include "src/shortcuts/shortcut_binding.hpp"
#include "support/result.hpp"

namespace tarnwick::shortcuts {

class Registrar {
 public:
  virtual ~Registrar() = default;
  // The error is the facility's own text.
  virtual support::Result<void, std::string> register_hot_key(const HotKey& hot_key,
                                                              ShortcutHandler handler) = 0;
  virtual support::Result<void, std::string> release_all() = 0;
  virtual bool is_registered(const HotKey& hot_key) const = 0;
};

}  // namespace tarnwick::shortcuts
