#pragma once
// "captures.json": the capture index, its one key "records" after the version. A key given
// twice in one object counts once, with its last value; top-level keys other than
// "records" are dropped at the next write. Written on one line, one record after another,
// straight into the file.

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include "src/capture_store/capture_record.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/envelope_writer.hpp"

namespace tarnwick::capture_store {

struct CapturesFile {
  using Document = CapturesIndex;
  static constexpr std::string_view kFileName = "captures.json";
  static constexpr support::DuplicateKeys kDuplicateKeys = support::DuplicateKeys::LastWins;
  // The index has no record limit (registered screenshots and exported captures stay):
  // about 250 bytes a record leaves room for nearly 400,000. An earlier version wrote the
  // index indented, a third larger, from up to 64 MiB on one line: those files are read too.
  static constexpr std::size_t kMaxBytes = 96 * 1024 * 1024;
  static constexpr persistence::DocumentLayout kLayout = persistence::DocumentLayout::Compact;

  static CapturesIndex default_document() { return {}; }
  static support::Result<support::Json, persistence::StorageError> migrate(std::uint32_t found,
                                                                           support::Json value) {
    return persistence::migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<CapturesIndex> read_body(const support::Json& body) {
    return CapturesIndex::from_json(body);
  }
  static support::Json write_body(const CapturesIndex& index) { return index.to_json(); }
  static void stream_body(const CapturesIndex& index, persistence::EnvelopeWriter& out);
};

// The "records" member, one record at a time, leaving out the records at the `skipped`
// positions.
void stream_records(persistence::EnvelopeWriter& out, const std::vector<CaptureRecord>& records,
                    const std::set<std::size_t>& skipped = {});

inline void CapturesFile::stream_body(const CapturesIndex& index,
                                      persistence::EnvelopeWriter& out) {
  stream_records(out, index.records);
}

}  // namespace tarnwick::capture_store
