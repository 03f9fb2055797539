#pragma once
// The update check's record of an available update: what the channel manifest offered,
// kept for the offer and validated again by the installation. A plain value, safe to copy
// between threads.

#include <string>

#include "src/updater/archive_url.hpp"
#include "support/json.hpp"

namespace tarnwick::updater {

struct CheckResult {
  std::string offered_version;  // the manifest's top-level "version"
  ArchiveUrl archive_url;       // the platform entry's "url", parsed
  std::string signature;        // the platform entry's "signature"
  support::Json manifest;       // the whole channel manifest as fetched
};

}  // namespace tarnwick::updater
