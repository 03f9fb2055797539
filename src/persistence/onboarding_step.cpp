/*
 * Records onboarding progress by step name and reads it back as a number. Recording replaces the
 * whole report, while reading never fails: each kind of unusable content maps to a fixed step. The
 * two are not exact inverses, because step 0 is written as "report" and reads back as 2.
 */
#include "src/persistence/onboarding_step.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/small_file.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::persistence::first_run {
namespace {

using support::Json;

// Indexed by step number, so the order matters.
constexpr std::string_view kStepNames[] = {"report", "consent", "firstDrop", "done"};

}  // namespace

support::Result<void, StorageError> record_onboarding_step(const DomainDir& dir, std::uint8_t step,
                                                           std::string_view acknowledged_at) {
  Json report = Json::object();
  report["schemaVersion"] = kOnboardingReportSchemaVersion;
  report["acknowledgedAt"] = std::string(acknowledged_at);
  // Keeps the index in range: step 200 uses entry 3, "done".
  report["step"] = std::string(kStepNames[step < 3 ? step : 3]);
  return atomic_write::write_bytes(dir, kOnboardingReportFileName, support::to_compact_json(report),
                                   DirectoryFlush::Skip);
}

std::uint8_t read_onboarding_step(const DomainDir& dir) {
  const std::string name(kOnboardingReportFileName);
  struct stat info {};
  // This must come before the read: a path with no regular file means 0, whereas a file that
  // exists but cannot be read means 2.
  if (::fstatat(dir.folder(), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return 0;
  auto bytes = read_whole_file(dir.folder(), name);
  if (!bytes) return 2;
  auto value = support::parse_json(*bytes);
  if (!value || !value->is_object()) return 2;

  auto version = value->find("schemaVersion");
  if (version == value->end() || !version->is_number_unsigned()) return 2;
  // Compared in 64 bits, so 4294967298 is not cut down to 2 and taken for the current version.
  std::uint64_t number = version->get<std::uint64_t>();
  if (number == 1) return 3;
  if (number != kOnboardingReportSchemaVersion) return 2;
  auto step = value->find("step");
  if (step != value->end() && step->is_string()) {
    const auto& name = step->get_ref<const std::string&>();
    if (name == "consent") return 1;
    if (name == "done") return 3;
  }
  // "firstDrop", "report", unknown names and a missing step all end here.
  return 2;
}

}  // namespace tarnwick::persistence::first_run
