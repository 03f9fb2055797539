// The fuzz target of check_ssh_staging (fuzz/ssh_staging_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_ssh_staging(data, size);
}
