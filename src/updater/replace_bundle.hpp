#pragma once
// Puts an update's bundle in place of the installed one: the verified archive is unpacked
// under the inspection's rules into a new folder beside the installed bundle, the two
// bundles are swapped in one step, and the old one is removed. Until the swap the
// installed bundle is untouched. Blocking (file system); run on the blocking pool.

#include <filesystem>
#include <string_view>

namespace tarnwick::updater {

// False, with one diagnostic line, when the new bundle could not be put in place.
bool replace_bundle(std::string_view archive, const std::filesystem::path& app_dir);

}  // namespace tarnwick::updater
