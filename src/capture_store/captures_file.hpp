#pragma once
// "captures.json": the capture index, its one key "records" after the version. A key given
// twice in one object counts once, with its last value; top-level keys other than
// "records" are dropped at the next write.

#include <string_view>

#include "src/capture_store/capture_record.hpp"
#include "src/persistence/domain_file.hpp"

namespace tarnwick::capture_store {

struct CapturesFile {
  using Document = CapturesIndex;
  static constexpr std::string_view kFileName = "captures.json";
  static constexpr support::DuplicateKeys kDuplicateKeys = support::DuplicateKeys::LastWins;
  // The index has no record limit (registered screenshots and exported captures stay):
  // about 250 bytes a record leaves room for a quarter of a million.
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

  static CapturesIndex default_document() { return {}; }
  static support::Result<support::Json, persistence::StorageError> migrate(std::uint32_t found,
                                                                           support::Json value) {
    return persistence::migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<CapturesIndex> read_body(const support::Json& body) {
    return CapturesIndex::from_json(body);
  }
  static support::Json write_body(const CapturesIndex& index) { return index.to_json(); }
};

}  // namespace tarnwick::capture_store
