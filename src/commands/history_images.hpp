#pragma once
// What the Recent Drops commands ask the capture store: the availability of a Drop's
// images, checked on a small pool of their own because the store resolves each capture
// and looks at its file. The pool is shared by every call and lives for the process.

#include <memory>
#include <string>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/capture_store/capture_store.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::commands::history {

// The capture store of the managed capture session; null when captures are unavailable
// in this run.
std::shared_ptr<capture_store::CaptureStore> managed_capture_store(
    platform::window_shell::AppHandle& app);

// One item per id, in order: the store's answer, or validationFailed for every id when
// there is no store. Blocking.
std::vector<core::ContextBundleItem> bundle_items(const capture_store::CaptureStore* store,
                                                  const std::vector<std::string>& capture_ids);

support::BlockingPool& image_check_pool();

}  // namespace tarnwick::commands::history
