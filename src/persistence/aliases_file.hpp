/*
 * Describes the aliases document to the shared persistence templates through static members,
 * leaving the JSON conversion to the document type itself.
 */
#pragma once
// "aliases.json": the user's manual agent designations.

#include <string_view>

#include "core/model/agents/aliases_document.hpp"
#include "src/persistence/domain_file.hpp"

namespace tarnwick::persistence {

struct AliasesFile {
  using Document = core::AliasesDocument;
  static constexpr std::string_view kFileName = "aliases.json";

  static core::AliasesDocument default_document() { return {}; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<core::AliasesDocument> read_body(const support::Json& body) {
    return core::AliasesDocument::from_json(body);
  }
  // As there is no stream_body here, atomic_write builds this whole value before writing, and a
  // value that is not a JSON object ends as a serialize error.
  static support::Json write_body(const core::AliasesDocument& document) {
    return document.to_json();
  }
};

}  // namespace tarnwick::persistence
