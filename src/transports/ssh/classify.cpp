/*
 * Turns the outcome and stderr text of an ssh run into a failure class. The outcome, stage and
 * exit code are judged first, and the specific ssh messages are searched only for a connection run
 * that exited with 255. The first match wins, so the order of the tests matters wherever several
 * fit.
 */
#include "src/transports/ssh/classify.hpp"

#include <array>

namespace tarnwick::transports::ssh {
namespace {

using core::RemoteFailureClass;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

RemoteFailureClass classify_ssh_failure(std::string_view errors) {
  if (contains(errors, "REMOTE HOST IDENTIFICATION HAS CHANGED") ||
      contains(errors, "has changed and you have requested strict checking")) {
    return RemoteFailureClass::HostKeyChanged;
  }
  // Stands ahead of the network phrases because one run can print both: "Connection refused"
  // followed by "Host key verification failed." gives HostKeyUnknown.
  if (contains(errors, "host key is known") || contains(errors, "Host key verification failed.")) {
    return RemoteFailureClass::HostKeyUnknown;
  }
  if (contains(errors, "Permission denied (")) return RemoteFailureClass::AuthFailed;
  for (std::string_view text : {"Could not resolve hostname", "connect to host",
                                "Connection refused", "Connection closed by", "No route to host"}) {
    if (contains(errors, text)) return RemoteFailureClass::Unreachable;
  }
  return RemoteFailureClass::Unclassified;
}

}  // namespace

std::optional<RemoteFailureClass> classify(const exec::Bounded& run, Stage stage) {
  const auto* exited = std::get_if<exec::Exited>(&run.outcome);
  if (exited && exited->code == 0) return std::nullopt;
  if (std::holds_alternative<exec::SpawnFailed>(run.outcome)) {
    return RemoteFailureClass::SshUnavailable;
  }
  bool timed_out = std::holds_alternative<exec::TimedOut>(run.outcome);
  if (stage == Stage::Config) {
    return timed_out ? RemoteFailureClass::TimedOut : RemoteFailureClass::ConfigInvalid;
  }
  // Must precede the text search, or "connect to host h port 22: Connection timed out" would be
  // Unreachable.
  if (timed_out || contains(run.stderr, "timed out")) return RemoteFailureClass::TimedOut;
  if (!exited || !exited->code) return RemoteFailureClass::Unclassified;
  // ssh exits with 255 for its own errors and otherwise passes on the remote command's code.
  if (*exited->code != 255) return RemoteFailureClass::RemoteShellUnusable;
  return classify_ssh_failure(run.stderr);
}

std::string_view log_name(RemoteFailureClass failure) {
  // Indexed by enumerator value, so the order must follow the enum's.
  static constexpr std::array<std::string_view, 9> kNames = {
      "SshUnavailable", "ConfigInvalid",       "TimedOut",
      "HostKeyChanged", "HostKeyUnknown",      "AuthFailed",
      "Unreachable",    "RemoteShellUnusable", "Unclassified"};
  return kNames[static_cast<std::size_t>(failure)];
}

}  // namespace tarnwick::transports::ssh
