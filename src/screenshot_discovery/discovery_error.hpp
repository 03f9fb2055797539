#pragma once
// Why the screenshot query gave no answer. Its message names the variant and its fields,
// for diagnostic lines only. A plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace tarnwick::screenshot_discovery {

struct DiscoveryError {
  // The query program did not start.
  struct SpawnFailed {
    std::errc kind;
    bool operator==(const SpawnFailed&) const = default;
  };
  // It ran past its deadline, or its output was not delivered within the runner's grace.
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  // It ended without success; `code` is none when a signal ended it.
  struct Failed {
    std::optional<std::int32_t> code;
    std::string detail;  // the first line of its standard error
    bool operator==(const Failed&) const = default;
  };
  struct WaitFailed {
    bool operator==(const WaitFailed&) const = default;
  };
  // There is no folder to look in: the user's pictures folder cannot be named (no HOME,
  // and no pictures folder in "user-dirs.dirs"). Only the Linux source says so.
  struct NoPicturesFolder {
    bool operator==(const NoPicturesFolder&) const = default;
  };

  std::variant<SpawnFailed, TimedOut, Failed, WaitFailed, NoPicturesFolder> value;

  std::string message() const;
  bool operator==(const DiscoveryError&) const = default;
};

}  // namespace tarnwick::screenshot_discovery
