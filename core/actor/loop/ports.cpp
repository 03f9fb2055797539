/*
 * Creates the port queues as shared objects, so copies of a PortQueues refer to the same queues
 * and closing them through one copy closes them for every holder. An act goes out through a single
 * send attempt whose result is turned into an answer carrying the act's token.
 */
#include "core/actor/loop/ports.hpp"

namespace tarnwick::core {

PortQueues PortQueues::make() {
  PortQueues queues;
  queues.store = std::make_shared<StoreQueue>(StorePort::kQueueCapacity);
  queues.scan = std::make_shared<ScanQueue>(kScanQueueCapacity);
  queues.probe = std::make_shared<ProbeQueue>(kProbeQueueCapacity);
  queues.act = std::make_shared<ActQueue>(kActQueueCapacity);
  queues.permission = std::make_shared<PermissionQueue>(PermissionPort::kQueueCapacity);
  queues.remote_check = std::make_shared<RemoteCheckQueue>(kRemoteCheckQueueCapacity);
  queues.remote_staging = std::make_shared<RemoteStageQueue>(kRemoteStageQueueCapacity);
  queues.remote_scan = std::make_shared<RemoteScanQueue>(kRemoteScanQueueCapacity);
  queues.remote_sweep = std::make_shared<RemoteSweepQueue>(kRemoteSweepQueueCapacity);
  return queues;
}

// Needs every pointer set, as make() leaves them; a default-constructed PortQueues holds null
// pointers, which this would dereference.
void PortQueues::close_all() const {
  store->close();
  scan->close();
  probe->close();
  act->close();
  permission->close();
  remote_check->close();
  remote_staging->close();
  remote_scan->close();
  remote_sweep->close();
}

namespace ports {

ActHandOver hand_over(ActQueue& queue, ActRequest request) {
  // Read before the send, because the request is moved into try_send() and the refusals must still
  // name its token.
  const std::uint64_t token = request.token;
  switch (queue.try_send(std::move(request))) {
    case support::TrySend::Sent:
      return {HandOver::HandedOver, token};
    case support::TrySend::Full:
      return {HandOver::NoRoom, token};
    case support::TrySend::Closed:
      break;
  }
  return {HandOver::NoListener, token};
}

}  // namespace ports
}  // namespace tarnwick::core
