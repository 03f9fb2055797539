// The fuzz target of check_readback (fuzz/readback_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_readback(data, size);
}
