/*
 * Tells the shared versioned-file code how settings are stored, through static hooks without
 * state; the default is a value-initialized Settings, and the model type does its own JSON
 * conversion.
 */
#pragma once
// "settings.json": the user's preferences, its keys at the top level after the version.

#include <string_view>

#include "core/model/settings/settings.hpp"
#include "src/persistence/domain_file.hpp"

namespace tarnwick::persistence {

struct SettingsFile {
  using Document = core::Settings;
  static constexpr std::string_view kFileName = "settings.json";

  static core::Settings default_document() { return {}; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<core::Settings> read_body(const support::Json& body) {
    return core::Settings::from_json(body);
  }
  // The keys written by to_file_json must be ones that from_json accepts, or a saved preference
  // would not be read back.
  static support::Json write_body(const core::Settings& settings) {
    return settings.to_file_json();
  }
};

}  // namespace tarnwick::persistence
