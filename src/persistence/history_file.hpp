#pragma once
// "history.json": the drop history as the core keeps it, with version-0 files brought
// forward on load. A note has no length of its own short of a page message, so a
// thousand records with long notes make a large file: it is written on one line, and read
// up to a bound above the histories earlier versions wrote past their own 16 MiB. The
// bound stays where the Recent Drops list, which carries each note twice, is still sent
// to its page whole.

#include <cstddef>
#include <string_view>

#include "core/model/history/history_document.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/history_migration.hpp"

namespace tarnwick::persistence {

struct HistoryFile {
  using Document = core::HistoryDocument;
  static constexpr std::string_view kFileName = kHistoryFileName;
  static constexpr std::size_t kMaxBytes = 24 * 1024 * 1024;
  static constexpr DocumentLayout kLayout = DocumentLayout::Compact;

  static core::HistoryDocument default_document() { return {}; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_history(found, std::move(value));
  }
  static support::JsonResult<core::HistoryDocument> read_body(const support::Json& body) {
    return core::HistoryDocument::from_json(body);
  }
  static support::Json write_body(const core::HistoryDocument& document) {
    return document.to_json();
  }
};

}  // namespace tarnwick::persistence
