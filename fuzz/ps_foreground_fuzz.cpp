// The fuzz target of check_ps_foreground (fuzz/ps_foreground_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_ps_foreground(data, size);
}
