#pragma once
// The platform side of the core's permission queue: every PermissionRequest is answered
// with the matching native probe and reported back through the CoreHandle.
//
//   spawn    starts `run` on its own thread and returns it at once (setup step 22);
//   run      takes requests until the queue is closed and empty; each request is its
//            own job (never a slot of a fixed pool, so an inspection never waits behind
//            requests that wait for the prompt lock); it waits for its jobs before it
//            returns;
//   process_request  one request: the native call (a request under the prompt lock, so
//            that at most one system dialog is up at a time; an inspection without it),
//            the report, and one priority scan of the terminal's transport after a
//            newly granted automation permission.
//   refresh_on_activation  asks the core to inspect all five again and waits for its
//            answer (the application-activation hook runs it off the main thread).
//
// Threading: run and each job block their own threads; the backend is shared by all.

#include <memory>
#include <mutex>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/permissions/permission_port.hpp"
#include "src/permissions/tcc_backend.hpp"

namespace tarnwick::permissions::adapter {

// Held by a request for the whole native call.
using PromptLock = std::mutex;

std::jthread spawn(core::CoreHandle core, std::shared_ptr<core::PermissionQueue> queue,
                   std::shared_ptr<const terminal_tcc::TccBackend> backend);

void run(core::CoreHandle core, std::shared_ptr<core::PermissionQueue> queue,
         std::shared_ptr<const terminal_tcc::TccBackend> backend);

void process_request(const core::CoreHandle& core, const terminal_tcc::TccBackend& backend,
                     PromptLock& prompt_lock, const core::PermissionRequest& request);

void refresh_on_activation(const core::CoreHandle& core);

}  // namespace tarnwick::permissions::adapter
