#pragma once
// "telemetry-queue.json": the usage-event queue as a document kind of the data directory.
// Only version 1 exists; the body is read strictly, so a file with any key too many is
// unreadable and set aside.

#include <string_view>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/telemetry/telemetry_queue_document.hpp"

namespace tarnwick::telemetry {

struct TelemetryQueueFile {
  using Document = TelemetryQueueDocument;
  static constexpr std::string_view kFileName = persistence::kTelemetryQueueFileName;
  // At most 1000 items of about 250 bytes are written.
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  static TelemetryQueueDocument default_document() { return {}; }
  static support::Result<support::Json, persistence::StorageError> migrate(std::uint32_t found,
                                                                           support::Json value) {
    return persistence::migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<TelemetryQueueDocument> read_body(const support::Json& body) {
    return read_telemetry_queue_document(body);
  }
  static support::Json write_body(const TelemetryQueueDocument& document) {
    return to_json(document);
  }
};

}  // namespace tarnwick::telemetry
