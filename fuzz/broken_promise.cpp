/*
 * Writes the promise and the start of the input to stderr, then aborts; the text ends at 4096
 * bytes or the first NUL.
 */
#include "fuzz/broken_promise.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarnwick::fuzz {

void broken_promise(std::string_view promise, std::string_view input) {
  std::fprintf(stderr, "broken promise: %.*s\ninput (%zu bytes): %.*s\n",
               static_cast<int>(promise.size()), promise.data(), input.size(),
               static_cast<int>(input.size() > 4096 ? 4096 : input.size()), input.data());
  std::abort();
}

}  // namespace tarnwick::fuzz
