// The fuzz target of check_image_input (fuzz/image_input_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_image_input(data, size);
}
