/*
 * Joins two sources into one list: the core's history records and the capture store's word on each
 * record's images. The core is asked first, because the image check needs its records; the check
 * and the building of the rows then run as one job on the history pool.
 */
#include "src/commands/get_recent_drops.hpp"

#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/history_images.hpp"
#include "src/commands/history_refusal.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/recent_drop.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_get_recent_drops(shell::CommandBodies& bodies) {
  bodies.add(
      "get_recent_drops", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        // The store may be null when this run has no captures; the pointer is handed on as it is,
        // and the rows are still built.
        return [core = *core, store = history::managed_capture_store(input.app)] {
          std::optional<std::vector<core::HistoryRecord>> records = core.history();
          if (!records) return shell::CommandReply::error(shell::AppError::core_offline());
          auto rows = persistence::run_blocking(history::image_check_pool(), [&] {
            std::vector<std::vector<core::ContextBundleItem>> items =
                history::bundle_items_of(store.get(), *records);
            support::Json list = support::Json::array();
            for (std::size_t i = 0; i < records->size(); ++i) {
              // Pairs by position: items[i] must belong to record i, so bundle_items_of has to
              // return one list per record in the same order.
              list.push_back(
                  persistence::RecentDrop::project((*records)[i], std::move(items[i])).to_json());
            }
            return list;
          });
          if (!rows) return shell::CommandReply::error(history::images_not_checked());
          return shell::CommandReply::value(std::move(rows).value());
        };
      });
}

}  // namespace tarnwick::commands
