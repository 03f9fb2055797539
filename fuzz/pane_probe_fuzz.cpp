// The fuzz target of check_pane_probe (fuzz/pane_probe_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_pane_probe(data, size);
}
