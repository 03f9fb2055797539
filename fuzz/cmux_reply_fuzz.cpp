// The fuzz target of check_cmux_reply (fuzz/cmux_reply_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_cmux_reply(data, size);
}
