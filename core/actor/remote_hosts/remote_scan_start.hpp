#pragma once
// The answer to a request to scan the panes of every configured SSH host.

namespace tarnwick::core {

enum class RemoteScanStart {
  Started,          // handed to the scan adapter
  AlreadyScanning,  // a scan is still out; it covers every host already
  NoHosts,          // no SSH host is configured
  QueueUnavailable  // the adapter could not take it; every host's scan row shows that
};

}  // namespace tarnwick::core
