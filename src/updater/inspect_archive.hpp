#pragma once
// The installer's decision whether a downloaded, signature-checked update archive may be
// installed at all: it is unpacked into a fresh temporary folder under the strict rules
// of unpack_archive, the bundle in it is inspected, and the folder is removed again on
// every outcome. Blocking (decompression, file writes, the inspection's tools); each
// call has a folder of its own, so concurrent calls share nothing.

#include <string_view>

#include "src/updater/identity.hpp"
#include "src/updater/inspect_app.hpp"
#include "src/updater/rejected.hpp"
#include "src/updater/unpack_archive.hpp"

namespace tarnwick::updater {

// The unpacked bundle's `Identity` (from `inspect_app`, refusals unchanged) or a refusal:
// "Cannot prepare updater inspection." when no temporary folder (".tmp" and six letters
// or digits, in the temporary directory) can be made, else those of unpack_archive.
Verified<Identity> inspect_archive(std::string_view archive, const AppInspection& inspection,
                                   const ArchiveLimits& limits = kArchiveLimits);

}  // namespace tarnwick::updater
