#pragma once
// The application state the window shell keeps for the program: at most one value of
// each type, looked up by type. A value lives as long as the shell; a second value of a
// type already managed is a programming error. Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace tarnwick::platform::window_shell {

class ManagedState {
 public:
  template <typename T>
  void put(T value) {
    insert(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // The managed value of type T, or null when none is managed.
  template <typename T>
  T* find() const {
    return static_cast<T*>(lookup(typeid(T)));
  }

 private:
  void insert(std::type_index type, std::shared_ptr<void> value);
  void* lookup(std::type_index type) const;

  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// The readable name of a type, for messages.
std::string type_display_name(const std::type_info& type);

}  // namespace tarnwick::platform::window_shell
