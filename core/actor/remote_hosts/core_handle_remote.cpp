// The handle's requests and reports for jobs on SSH hosts.

#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::core {

std::optional<support::Result<RemoteSweepStart, CoreError>> CoreHandle::sweep_remote_host(
    std::string alias) const {
  // The lambda takes alias by reference and moves it out, so it has to run at most once and before
  // this method returns. The inner Result carries the core's answer, such as a refusal for a host
  // not in the list.
  return request<support::Result<RemoteSweepStart, CoreError>>([&](auto reply) {
    return msg::SweepRemoteHost{std::move(alias), std::move(reply)};
  });
}

bool CoreHandle::report_remote_sweep(std::uint64_t token, std::string alias,
                                     RemoteSweepOutcome outcome, std::string at) const {
  return send(msg::ReportRemoteSweep{token, std::move(alias), std::move(outcome), std::move(at)});
}

std::optional<support::Result<RemoteCheckStart, CoreError>> CoreHandle::check_remote_host(
    std::string alias) const {
  return request<support::Result<RemoteCheckStart, CoreError>>([&](auto reply) {
    return msg::CheckRemoteHost{std::move(alias), std::move(reply)};
  });
}

bool CoreHandle::report_remote_check(std::uint64_t token, std::string alias,
                                     RemoteCheckOutcome outcome) const {
  // The result is that of send alone. The actor's handler ignores what the state returns, so a
  // report with a stale token can still give true here.
  return send(msg::ReportRemoteCheck{token, std::move(alias), std::move(outcome)});
}

// Takes no alias and has no error branch: a scan already out is answered with a RemoteScanStart
// value.
std::optional<RemoteScanStart> CoreHandle::request_remote_scan() const {
  return request<RemoteScanStart>(
      [](auto reply) { return msg::RequestRemoteScan{std::move(reply)}; });
}

bool CoreHandle::report_remote_scan(std::uint64_t token, RemoteHostScans results,
                                    std::string at) const {
  return send(msg::ReportRemoteScan{token, std::move(results), std::move(at)});
}

}  // namespace tarnwick::core
