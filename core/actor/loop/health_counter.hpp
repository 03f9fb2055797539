#pragma once
// The registry counts health-entry ids on a plain number; the core keeps them in an
// IdCounter. This lends the counter's next value to the registry and takes back what it
// used, so both stay one strictly increasing sequence.

#include <cstdint>

#include "core/actor/loop/id_counter.hpp"

namespace tarnwick::core {

template <typename Use>
void lend_health_ids(IdCounter& counter, Use use) {
  std::uint64_t next = counter.peek();
  use(next);
  while (counter.peek() < next) counter.take();
}

}  // namespace tarnwick::core
