// The fuzz target of check_ssh_config (fuzz/ssh_config_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_ssh_config(data, size);
}
