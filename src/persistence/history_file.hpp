#pragma once
// "history.json": the drop history as the core keeps it, with version-0 files brought
// forward on load. Long notes make a large file: it is written on one line, and read up
// to the bound the core keeps the history within, above the histories earlier versions
// wrote past their own 16 MiB.

#include <cstddef>
#include <string_view>

#include "core/model/history/history_document.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/history_migration.hpp"

namespace tarnwick::persistence {

struct HistoryFile {
  using Document = core::HistoryDocument;
  static constexpr std::string_view kFileName = kHistoryFileName;
  static constexpr std::size_t kMaxBytes = core::kHistoryMaxFileBytes;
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
