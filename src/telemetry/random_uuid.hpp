#pragma once
// Random identifiers of the usage-data queue (the installation id, each event's id): a
// version-4 UUID in lower-case hyphenated form, 36 characters. Any thread.

#include <string>

namespace tarnwick::telemetry {

std::string random_uuid_v4();

}  // namespace tarnwick::telemetry
