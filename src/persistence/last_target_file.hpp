/*
 * Describes the last-target document to the versioned-document code: its file name, its default,
 * its migration and the conversion in both directions. The document is an optional, and nullopt
 * means that no target is recorded.
 */
#pragma once
// "last-target.json": the target of the last successful Drop, or none.

#include <string_view>

#include "core/actor/loop/store_port.hpp"
#include "core/model/registry/last_target.hpp"
#include "src/persistence/domain_file.hpp"

namespace tarnwick::persistence {

struct LastTargetFile {
  using Document = core::LastTargetDocument;
  static constexpr std::string_view kFileName = "last-target.json";

  static core::LastTargetDocument default_document() { return std::nullopt; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<core::LastTargetDocument> read_body(const support::Json& body) {
    return core::read_last_target_document(body);
  }
  static support::Json write_body(const core::LastTargetDocument& document) {
    // An absent target is written as the explicit empty state, so the optional is dereferenced
    // only when it holds a value.
    return core::last_target_document(document ? core::LastTargetState::current(*document)
                                               : core::LastTargetState::empty());
  }
};

}  // namespace tarnwick::persistence
