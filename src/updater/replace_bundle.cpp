#include "src/updater/replace_bundle.hpp"

#include <stdlib.h>

#include <string>

#include "platform/exchange_folders.hpp"
#include "src/updater/inspection_folder.hpp"
#include "src/updater/unpack_archive.hpp"
#include "support/fatal.hpp"

namespace tarnwick::updater {

bool replace_bundle(std::string_view archive, const std::filesystem::path& app_dir) {
  // Beside the installed bundle, so that both are on one file system for the swap.
  std::string pattern = (app_dir.parent_path() / ".tarnwick-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    support::diag("the update could not be unpacked beside " + app_dir.string());
    return false;
  }
  const std::filesystem::path staging(pattern);
  bool replaced = false;
  if (auto unpacked = unpack_archive(archive, staging); !unpacked) {
    support::diag("the update could not be unpacked: " + unpacked.error());
  } else if (auto swapped = platform::exchange_folders(staging / kBundleName, app_dir); !swapped) {
    support::diag("the update could not be put in place: " + swapped.error());
  } else {
    replaced = true;
  }
  // After a swap this holds the old bundle.
  remove_unpacked_tree(staging);
  return replaced;
}

}  // namespace tarnwick::updater
