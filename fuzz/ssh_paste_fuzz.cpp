// The fuzz target of check_ssh_paste (fuzz/ssh_paste_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_ssh_paste(data, size);
}
