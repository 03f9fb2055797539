#pragma once
// The answer to a request to clean up a host's old staging folders.

#include <cstdint>
#include <variant>

namespace tarnwick::core {

struct RemoteSweepStart {
  // A sweep was begun under this token. Also the answer when the sweep could not be
  // handed to the adapter: the host's health row then shows the failed cleanup.
  struct Started {
    std::uint64_t token = 0;
    bool operator==(const Started&) const = default;
  };
  // A sweep of the host is still out; no second one was begun.
  struct AlreadySweeping {
    bool operator==(const AlreadySweeping&) const = default;
  };

  std::variant<Started, AlreadySweeping> value;

  bool operator==(const RemoteSweepStart&) const = default;
};

}  // namespace tarnwick::core
