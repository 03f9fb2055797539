// The fuzz target of check_tmux_clients (fuzz/tmux_clients_check.cpp).

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarnwick::fuzz::check_tmux_clients(data, size);
}
