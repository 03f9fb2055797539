#pragma once
// What the Recent Drops commands ask the capture store: the availability of the Drops'
// images, checked on a small pool of their own because the store resolves each capture
// and looks at its file. Every file outside the store that one call names is looked at
// once, and all of them under one look deadline, so that a share that stopped answering
// costs a call that deadline once. The pool is shared by every call and lives for the
// process.

#include <memory>
#include <string>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/history/history_record.hpp"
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

// The items of each record's capture ids, in the records' order, asked of the store in
// one call. Blocking.
std::vector<std::vector<core::ContextBundleItem>> bundle_items_of(
    const capture_store::CaptureStore* store, const std::vector<core::HistoryRecord>& records);

support::BlockingPool& image_check_pool();

}  // namespace tarnwick::commands::history
