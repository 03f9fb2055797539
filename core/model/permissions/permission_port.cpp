/*
 * Translates the queue's answer to a send attempt into a dispatch result; AlreadyPending never
 * comes from here, because no check for duplicates is made.
 */
#include "core/model/permissions/permission_port.hpp"

namespace tarnwick::core {

PermissionDispatch PermissionPort::try_dispatch(PermissionRequest request) const {
  switch (queue_->try_send(request)) {
    case support::TrySend::Sent:
      return PermissionDispatch::Sent;
    case support::TrySend::Full:
      return PermissionDispatch::Full;
    case support::TrySend::Closed:
      return PermissionDispatch::Closed;
  }
  return PermissionDispatch::Closed;
}

}  // namespace tarnwick::core
