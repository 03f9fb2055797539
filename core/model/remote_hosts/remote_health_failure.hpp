#pragma once
// Why an upload ("staging") of screenshots to an SSH host, or a cleanup of staged
// files, failed: the failure the adapters report, its class, and the record kept on the
// host's health row.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/remote_hosts/remote_failure_class.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// Eight staging classes, then the nine ssh classes in their own order, so that the
// class of ssh failure c has the ordinal 8 + ordinal(c).
enum class RemoteHealthFailureClass {
  BundleUnavailable,
  StagingUnsafe,
  SizeMismatch,
  ChecksumMismatch,
  WriteFailed,
  StagingCollision,
  ProtocolMismatch,
  RandomUnavailable,
  SshUnavailable,
  ConfigInvalid,
  TimedOut,
  HostKeyChanged,
  HostKeyUnknown,
  AuthFailed,
  Unreachable,
  RemoteShellUnusable,
  Unclassified,
};

inline constexpr std::size_t kStagingClassCount = 8;

inline constexpr std::array<std::string_view, 17> kRemoteHealthFailureClassNames = {
    "bundleUnavailable", "stagingUnsafe",    "sizeMismatch",     "checksumMismatch",
    "writeFailed",       "stagingCollision", "protocolMismatch", "randomUnavailable",
    "sshUnavailable",    "configInvalid",    "timedOut",         "hostKeyChanged",
    "hostKeyUnknown",    "authFailed",       "unreachable",      "remoteShellUnusable",
    "unclassified"};

std::string_view sentence(RemoteHealthFailureClass failure);
std::string_view json_name(RemoteHealthFailureClass failure);
support::Json to_json(RemoteHealthFailureClass failure);
support::JsonResult<RemoteHealthFailureClass> read_remote_health_failure_class(
    const support::Json& value, const std::string& path);

// What a staging or cleanup attempt failed with, as the adapters report it. Not stored.
struct RemoteStageFailure {
  enum class Staging {
    BundleUnavailable,  // a screenshot of the Drop could not be read on this machine
    StagingUnsafe,      // the staging folder is missing, a link or owned by another account
    SizeMismatch,       // an uploaded file arrived with the wrong size
    ChecksumMismatch,   // an uploaded file did not match its SHA-256 checksum
    WriteFailed,        // the host could not write a file to its staging folder
    StagingCollision,   // a new staging folder name was already taken
    ProtocolMismatch,   // the host answered in a form that could not be parsed
    RandomUnavailable,  // no random staging name could be generated
  };

  std::variant<Staging, RemoteFailureClass> cause;

  bool operator==(const RemoteStageFailure&) const = default;

  RemoteHealthFailureClass health_class() const;
};

// The last failure recorded on a host's health row: {"class", "sentence"} in that order.
struct RemoteHealthFailure {
  std::string sentence;
  RemoteHealthFailureClass failure_class = RemoteHealthFailureClass::Unclassified;

  bool operator==(const RemoteHealthFailure&) const = default;

  static RemoteHealthFailure from(const RemoteStageFailure& failure);

  support::Json to_json() const;
};

}  // namespace tarnwick::core
