#pragma once
// What a fuzz target does when a reader breaks its promise: it names the broken promise,
// shows the input that broke it and aborts, which libFuzzer records as a crash and keeps
// the input. Called from the fuzzing thread only.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::fuzz {

[[noreturn]] void broken_promise(std::string_view promise, std::string_view input);

// The fuzzer's bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tarnwick::fuzz
