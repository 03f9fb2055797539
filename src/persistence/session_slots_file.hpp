/*
 * Ties the session slots document to the shared versioned-file code. The struct holds no state,
 * only static hooks for the default, the migration and the body, and both body hooks hand over to
 * core functions, so the stored layout is defined there.
 */
#pragma once
// "session-slots.json": the session-shortcut slots that hold a target.

#include <string_view>

#include "core/actor/loop/store_port.hpp"
#include "core/model/registry/session_slots.hpp"
#include "src/persistence/domain_file.hpp"

namespace tarnwick::persistence {

struct SessionSlotsFile {
  using Document = core::SessionSlotsDocument;
  static constexpr std::string_view kFileName = "session-slots.json";

  static core::SessionSlotsDocument default_document() { return {}; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    // No conversion happens here: the found version and the value go to the shared helper as they
    // came.
    return migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<core::SessionSlotsDocument> read_body(const support::Json& body) {
    return core::read_session_slots_document(body);
  }
  static support::Json write_body(const core::SessionSlotsDocument& document) {
    return core::session_slots_document(document);
  }
};

}  // namespace tarnwick::persistence
