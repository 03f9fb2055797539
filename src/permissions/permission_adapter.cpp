#include "src/permissions/permission_adapter.hpp"

#include <exception>
#include <string>

#include "src/permissions/native_observation.hpp"
#include "src/permissions/requirement_table.hpp"
#include "support/concurrency/elastic_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::permissions::adapter {
namespace {

// The native call of one request; an abnormal end (the call threw) is its error text.
support::Result<NativeObservation, std::string> native_call(
    const terminal_tcc::TccBackend& backend, PromptLock& prompt_lock,
    const core::PermissionRequest& request) {
  const std::size_t index = row_of(request.requirement).index;
  try {
    if (request.kind == core::PermissionRequestKind::Request) {
      std::lock_guard lock(prompt_lock);
      const terminal_tcc::TccAnswer answer = backend.request_on_worker(index);
      return NativeObservation{true, answer.inspection, answer.status};
    }
    const terminal_tcc::TccAnswer answer = backend.inspect(index);
    return NativeObservation{false, answer.inspection, answer.status};
  } catch (const std::exception& error) {
    return support::unexpected(std::string(error.what()));
  } catch (...) {
    return support::unexpected(std::string("the native call ended abnormally"));
  }
}

}  // namespace

void process_request(const core::CoreHandle& core, const terminal_tcc::TccBackend& backend,
                     PromptLock& prompt_lock, const core::PermissionRequest& request) {
  const RequirementRow& row = row_of(request.requirement);
  auto native = native_call(backend, prompt_lock, request);
  core::PermissionObservation observation = core::PermissionObservation::Failed;
  if (native) {
    observation = native->into_core(request.requirement);
  } else {
    support::diag(std::string(row.label) + " worker failed: " + native.error(),
                  "tarnwick [permissions] ");
  }
  const auto applied = core.report_permission(core::PermissionReport{
      request.token, request.sequence, request.requirement, request.kind, observation});
  if (!applied) return;  // the core is gone
  if (*applied == core::PermissionReportApply::Changed &&
      observation == core::PermissionObservation::Granted && row.scanned) {
    core.request_priority_scan(*row.scanned);
  }
}

void run(core::CoreHandle core, std::shared_ptr<core::PermissionQueue> queue,
         std::shared_ptr<const terminal_tcc::TccBackend> backend) {
  auto prompt_lock = std::make_shared<PromptLock>();
  // Declared after the lock, so it is destroyed (waiting for every job) before it.
  support::ElasticPool jobs("tarnwick-permission");
  while (auto request = queue->receive()) {
    auto job = [core, backend, prompt_lock, request = *request] {
      process_request(core, *backend, *prompt_lock, request);
    };
    // Without a thread for it, the request is still answered, only not concurrently.
    if (jobs.spawn(job) != support::ElasticPool::Start::Started) job();
  }
}

std::jthread spawn(core::CoreHandle core, std::shared_ptr<core::PermissionQueue> queue,
                   std::shared_ptr<const terminal_tcc::TccBackend> backend) {
  return std::jthread(run, std::move(core), std::move(queue), std::move(backend));
}

void refresh_on_activation(const core::CoreHandle& core) {
  // The answer is not used; a core that is gone ends this quietly.
  core.refresh_permissions();
}

}  // namespace tarnwick::permissions::adapter
