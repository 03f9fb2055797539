/*
 * Chains folder creation, unpacking and bundle inspection, and returns the first refusal among
 * them.
 */
#include "src/updater/inspect_archive.hpp"

#include "src/updater/inspection_folder.hpp"

namespace tarnwick::updater {

Verified<Identity> inspect_archive(std::string_view archive, const AppInspection& inspection,
                                   const ArchiveLimits& limits) {
  auto folder = InspectionFolder::create();
  if (!folder) return rejected("Cannot prepare updater inspection.");
  if (auto unpacked = unpack_archive(archive, folder->path(), limits); !unpacked)
    return rejected(unpacked.error());
  // The result is complete before `folder` is destroyed, so removing the tree cannot affect it.
  return inspect_app(folder->path() / kBundleName, inspection);
}

}  // namespace tarnwick::updater
