/*
 * Passes a document of the supported version on untouched and refuses an older or newer one: found
 * 1 returns the value, 0 or 2 gives an error.
 */
#include "src/persistence/domain_file.hpp"

namespace tarnwick::persistence {

support::Result<support::Json, StorageError> migrate_current_only(std::string_view file_name,
                                                                  std::uint32_t found,
                                                                  support::Json value) {
  if (found == kSupportedSchemaVersion) return value;
  return support::unexpected(
      StorageError::unsupported_version(file_name, found, kSupportedSchemaVersion));
}

}  // namespace tarnwick::persistence
