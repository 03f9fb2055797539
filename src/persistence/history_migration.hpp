#pragma once
// "history.json" is the one document with an older stored form still read: version 0, in
// which a record named its screenshot by file path and its target by free text. Loading
// converts it to version 1 as a JSON value before the history reader sees it; the
// screenshot's file name is kept as a legacy name, which start-up later turns into a
// capture id once the capture index is open.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/storage_error.hpp"
#include "support/json_fwd.hpp"
#include "support/path.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

inline constexpr std::string_view kHistoryFileName = "history.json";

// Converts a version-0 history value to version 1. Never fails: shapes it does not expect
// are copied through for the history reader to judge.
support::Json history_v0_to_v1(support::Json value);

// The history kind's migration: version 1 unchanged, version 0 converted, any other
// version UnsupportedVersion.
support::Result<support::Json, StorageError> migrate_history(std::uint32_t found,
                                                             support::Json value);

namespace domain_file {

// For each history record, turns every legacy capture name that is the final path
// component of exactly one capture (byte for byte) into that capture's id, appended to
// the record's capture ids; unmatched and ambiguous names stay. Returns whether any id
// was added. Records need `legacy_capture_names` and `capture_ids`, captures `id` and
// `path` (text).
template <typename Record, typename Capture>
bool resolve_legacy_capture_names(std::vector<Record>& records,
                                  const std::vector<Capture>& captures) {
  bool added = false;
  for (Record& record : records) {
    std::vector<std::string> kept;
    for (std::string& name : record.legacy_capture_names) {
      const Capture* match = nullptr;
      int matches = 0;
      for (const Capture& capture : captures) {
        if (support::path_file_name(capture.path) == std::string_view(name)) {
          match = &capture;
          ++matches;
        }
      }
      if (matches == 1) {
        record.capture_ids.push_back(match->id);
        added = true;
      } else {
        kept.push_back(std::move(name));
      }
    }
    record.legacy_capture_names = std::move(kept);
  }
  return added;
}

}  // namespace domain_file

}  // namespace tarnwick::persistence
