// Any bytes as the data directory's file of this kind.

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_last_target_document(data, size);
}
