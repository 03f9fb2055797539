// The fuzz target of check_update_archive (fuzz/update_archive_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_update_archive(data, size);
}
