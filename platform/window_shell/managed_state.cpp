/*
 * Holds the untyped half of the store: the header's templates reduce a type to its type_index, and
 * insert() and lookup() work on that under one mutex.
 */
#include "platform/window_shell/managed_state.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "support/fatal.hpp"

namespace tarnwick::platform::window_shell {
namespace {

std::string demangled(const char* mangled) {
  int status = 0;
  // The result is allocated with malloc, hence free(), which accepts null. On failure the mangled
  // name is used.
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : mangled;
  std::free(readable);
  return name;
}

}  // namespace

void ManagedState::insert(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // emplace() keeps the value already there; a duplicate ends in fatal().
  if (!values_.emplace(type, std::move(value)).second) {
    support::fatal("the window shell already manages a value of type " + demangled(type.name()));
  }
}

void* ManagedState::lookup(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(type);
  return found == values_.end() ? nullptr : found->second.get();
}

std::string type_display_name(const std::type_info& type) { return demangled(type.name()); }

}  // namespace tarnwick::platform::window_shell
