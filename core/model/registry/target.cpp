/*
 * Remembers a session by its key together with the device and process seen in it, and later
 * decides whether that same session is still there. TargetDescriptor::capture records the identity
 * from the registry, and resolve compares it with what the registry observes now before looking at
 * the session's row. TargetDisplay keeps a copy of the row's visible fields, so a target can be
 * shown after its row is gone. The JSON readers ignore unknown keys at their own level and fail on
 * the first required field that is missing or malformed.
 */
#include "core/model/registry/target.hpp"

#include <algorithm>
#include <string_view>

#include "core/model/registry/session_registry.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kDescriptorFields[] = {"key", "physical"};
constexpr std::string_view kTargetDisplayFields[] = {"title", "windowName", "container", "cwd",
                                                     "agent", "locality",   "remoteHost"};

// Lets "/dev/pts/3" and "pts/3" compare as the same device. Only one leading prefix is removed,
// and other text is returned unchanged.
std::string_view without_dev(std::string_view tty) {
  if (tty.size() >= 5 && tty.substr(0, 5) == "/dev/") tty.remove_prefix(5);
  return tty;
}

// Checks for an object first, so that the type error carries the name the caller passes in.
support::JsonResult<support::RecordReader> open_lenient(const support::Json& value,
                                                        const std::string& path,
                                                        std::span<const std::string_view> fields,
                                                        std::string_view name) {
  if (!value.is_object()) return support::unexpected(support::invalid_type(value, name, path));
  return support::RecordReader::open(value, path, {fields, support::UnknownKeys::Ignore});
}

// Whether the identity seen now is the one remembered.
bool same_identity(const PhysicalIdentity& remembered, const PhysicalIdentity& observed) {
  // An empty device and a process id of 0 count as unknown.
  std::optional<std::string> observed_tty;
  if (observed.tty && !observed.tty->empty()) observed_tty = observed.tty;
  std::optional<std::uint32_t> observed_pid;
  if (observed.pid && *observed.pid != 0) observed_pid = observed.pid;

  // With a device missing on either side, the process id has to decide alone. Both ids must be
  // known, nonzero and equal; if nothing can be compared the answer is no, so an unknown identity
  // never counts as a match.
  if (!remembered.tty || !observed_tty) {
    return remembered.pid && observed_pid && *remembered.pid != 0 &&
           *remembered.pid == *observed_pid;
  }
  // A remembered device that is present but empty never matches, even when the process ids agree.
  // That differs from an absent one, which falls back to the process id above.
  if (remembered.tty->empty()) return false;
  if (without_dev(*remembered.tty) != without_dev(*observed_tty)) return false;
  // A matching device is not enough when both ids are known, since a terminal device can be
  // reused: pid 500 remembered and 501 seen on /dev/pts/3 is a different session.
  if (remembered.pid && observed_pid) {
    return *remembered.pid != 0 && *remembered.pid == *observed_pid;
  }
  // One side has no process id, so the matching device settles it.
  return true;
}

}  // namespace

std::optional<TargetDescriptor> TargetDescriptor::capture(const SessionRegistry& registry,
                                                          const SessionKey& key) {
  if (!registry.resolve(key) || registry.is_ambiguous(key)) return std::nullopt;
  // This lookup takes just the id, not the whole key. The check above must therefore come first,
  // or an outdated key could pick up the identity of the session that now has its id.
  const auto observed = registry.observed_identity(key.id);
  if (!observed) return std::nullopt;
  PhysicalIdentity physical;
  // Empty and zero values are dropped here, since same_identity would refuse a remembered empty
  // device or zero pid. If nothing is left, there is no descriptor, because it could never be
  // matched later.
  if (observed->tty && !observed->tty->empty()) physical.tty = observed->tty;
  if (observed->pid && *observed->pid != 0) physical.pid = observed->pid;
  if (!physical.tty && !physical.pid) return std::nullopt;
  return TargetDescriptor{key, std::move(physical)};
}

// The tests run from key to identity to row, and the first that fails decides the status. An
// ambiguous key is reported before its identity is compared, and Offline is given only once the
// identity has matched.
TargetResolution TargetDescriptor::resolve(const SessionRegistry& registry,
                                           const std::vector<SessionEntry>& rows) const {
  if (!registry.resolve(key)) return TargetResolution::stale();
  if (registry.is_ambiguous(key)) return TargetResolution::ambiguous();
  const auto observed = registry.observed_identity(key.id);
  if (!observed || !same_identity(physical, *observed)) return TargetResolution::stale();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const SessionEntry& entry) { return entry.key == key; });
  // The registry can still know a session that these rows do not list, and it then counts as
  // stale. Pass rows taken from the same registry state, or a live target may look gone.
  if (row == rows.end()) return TargetResolution::stale();
  if (row->status == AgentStatus::Offline) return TargetResolution::offline();
  return TargetResolution::valid(key);
}

support::Json TargetDescriptor::to_json() const {
  support::Json json = support::Json::object();
  json["key"] = key.to_json();
  json["physical"] = physical.to_json();
  return json;
}

support::JsonResult<TargetDescriptor> TargetDescriptor::from_json(const support::Json& value,
                                                                  const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      open_lenient(value, path, kDescriptorFields, "struct TargetDescriptor"));
  TargetDescriptor descriptor;
  TW_ASSIGN_OR_RETURN(descriptor.key,
                      record.required("key", [](const support::Json& v, const std::string& p) {
                        return SessionKey::from_json(v, p);
                      }));
  TW_ASSIGN_OR_RETURN(descriptor.physical,
                      record.required("physical", [](const support::Json& v, const std::string& p) {
                        return PhysicalIdentity::from_json(v, p);
                      }));
  return descriptor;
}

TargetDisplay TargetDisplay::from(const SessionEntry& row) {
  // The values are matched to the fields by position. The first four fields are all strings, so
  // swapping two of them can compile and show the wrong text; keep this order in step with the
  // struct.
  return TargetDisplay{row.title, row.window_name, row.container,  row.cwd,
                       row.agent, row.locality,    row.remote_host};
}

support::Json TargetDisplay::to_json() const {
  support::Json json = support::Json::object();
  json["title"] = title;
  json["windowName"] = window_name;
  json["container"] = container;
  json["cwd"] = cwd;
  // The core:: prefix is needed because the member to_json hides the free functions of that name
  // inside this class.
  json["agent"] = core::to_json(agent);
  json["locality"] = core::to_json(locality);
  // The key is written even when there is no remote host, as null, which the reader accepts as
  // absent.
  json["remoteHost"] = remote_host ? remote_host->to_json() : support::Json(nullptr);
  return json;
}

support::JsonResult<TargetDisplay> TargetDisplay::from_json(const support::Json& value,
                                                            const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      open_lenient(value, path, kTargetDisplayFields, "struct TargetDisplay"));
  TargetDisplay display;
  TW_ASSIGN_OR_RETURN(display.title, record.required("title", support::read_string));
  TW_ASSIGN_OR_RETURN(display.window_name, record.required("windowName", support::read_string));
  TW_ASSIGN_OR_RETURN(display.container, record.required("container", support::read_string));
  TW_ASSIGN_OR_RETURN(display.cwd, record.required("cwd", support::read_string));
  TW_ASSIGN_OR_RETURN(display.agent, record.required("agent", read_agent_kind));
  TW_ASSIGN_OR_RETURN(display.locality, record.required("locality", read_locality));
  TW_ASSIGN_OR_RETURN(display.remote_host, record.optional("remoteHost", [](const support::Json& v,
                                                                            const std::string& p) {
    return RemoteHostDisplay::from_json(v, p);
  }));
  return display;
}

support::Json TargetResolution::to_json() const {
  // Indexed by the numeric value of Status, so the order must follow the enum: Stale is 1 and
  // picks "stale". A new status needs a name at the same position, or the lookup runs past the
  // end.
  static constexpr std::string_view kNames[] = {"valid", "stale", "offline", "ambiguous"};
  support::Json json = support::Json::object();
  json["status"] = std::string(kNames[static_cast<std::size_t>(status)]);
  // Other statuses leave the key out even if one is set, so a page cannot take a key from a target
  // that did not resolve.
  if (status == Status::Valid && key) json["key"] = key->to_json();
  return json;
}

}  // namespace tarnwick::core
