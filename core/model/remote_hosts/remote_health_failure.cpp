/*
 * Gives every staging or ssh failure one health class, with a sentence and a JSON name, and builds
 * the record that holds them. A reported failure is first mapped to its health class by ordinal,
 * and the sentence is then looked up from that class. Staging sentences are kept here, while ssh
 * sentences come from the ssh failure texts.
 */
#include "core/model/remote_hosts/remote_health_failure.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// The sentences of the eight staging classes, in declaration order.
constexpr std::string_view kStagingSentences[kStagingClassCount] = {
    "A screenshot for this Drop could not be read on this Mac.",
    "The remote staging folder is missing, a link or owned by another account, so Tarnwick left "
    "it untouched.",
    "An uploaded screenshot arrived with the wrong size.",
    "An uploaded screenshot did not match its SHA-256 checksum.",
    "The host could not write a screenshot to its staging folder.",
    "A new staging folder name was already taken on the host.",
    "The host answered in a form Tarnwick did not expect. Text printed by the remote shell's "
    "start-up files (such as ~/.bashrc) is the likely cause.",
    "This Mac could not generate a random staging name.",
};

}  // namespace

// Ordinals 0 to 7 are staging classes. Higher ones are shifted back to the ssh enum: TimedOut is
// 10 here, and 10 - 8 = 2 is its ordinal there.
std::string_view sentence(RemoteHealthFailureClass failure) {
  auto index = static_cast<std::size_t>(failure);
  if (index < kStagingClassCount) return kStagingSentences[index];
  return message_of(static_cast<RemoteFailureClass>(index - kStagingClassCount));
}

std::string_view json_name(RemoteHealthFailureClass failure) {
  return kRemoteHealthFailureClassNames[static_cast<std::size_t>(failure)];
}

support::Json to_json(RemoteHealthFailureClass failure) { return std::string(json_name(failure)); }

support::JsonResult<RemoteHealthFailureClass> read_remote_health_failure_class(
    const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::size_t index,
                      support::read_enum(value, path, kRemoteHealthFailureClassNames));
  return static_cast<RemoteHealthFailureClass>(index);
}

RemoteHealthFailureClass RemoteStageFailure::health_class() const {
  // The staging values are declared in the same order as the first eight health classes, so the
  // ordinal carries over unchanged: SizeMismatch is 2 in both. Reordering one enum alone would
  // give wrong classes.
  if (const auto* staging = std::get_if<Staging>(&cause)) {
    return static_cast<RemoteHealthFailureClass>(static_cast<std::size_t>(*staging));
  }
  // The cause has just two alternatives, so this must be an ssh class. AuthFailed, with ordinal 5,
  // becomes 8 + 5 = 13.
  auto ssh = static_cast<std::size_t>(std::get<RemoteFailureClass>(cause));
  return static_cast<RemoteHealthFailureClass>(kStagingClassCount + ssh);
}

RemoteHealthFailure RemoteHealthFailure::from(const RemoteStageFailure& failure) {
  RemoteHealthFailureClass failure_class = failure.health_class();
  // The sentence is copied, so the record owns its text. The core:: prefix is needed because the
  // member named sentence hides the free function.
  return RemoteHealthFailure{std::string(core::sentence(failure_class)), failure_class};
}

support::Json RemoteHealthFailure::to_json() const {
  support::Json json = support::Json::object();
  // The class is set before the sentence to give the written order, the reverse of the member
  // order in the struct.
  json["class"] = core::to_json(failure_class);
  json["sentence"] = sentence;
  return json;
}

}  // namespace tarnwick::core
