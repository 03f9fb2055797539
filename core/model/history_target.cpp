/*
 * Reads and writes a remembered target with the nested types that HistoryTarget declares itself.
 * Reading goes from the outside in: the target opens its two parts, and these open the session
 * key, the physical identity and the remote host, each with its own list of fields and a path that
 * grows on the way down. The first error returns through all the levels. Writing goes from the
 * inside out, using the same name tables that the enumerations are read with.
 */
#include "core/model/history_target.hpp"

#include <string_view>

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;
using support::RecordReader;
using support::RecordShape;
using support::UnknownKeys;

// Each name stands at the ordinal of its enumerator, so this table and the Transport enum must
// change together. The same holds for the two tables below and their enums.
constexpr std::string_view kTransportNames[] = {"tmux", "iterm2", "appleTerminal", "ghostty",
                                                "cmux", "muxy",   "detectOnly",    "sshTmux"};
constexpr std::string_view kAgentKindNames[] = {"claudeCode", "codex", "grok", "openCode",
                                                "unknown"};
constexpr std::string_view kLocalityNames[] = {"local", "remoteShell"};

// Opened by position, so the order here fixes the order of the two-element array. The other field
// lists in this file are used for objects by name.
constexpr std::string_view kTargetFields[] = {"descriptor", "display"};
constexpr std::string_view kDescriptorFields[] = {"key", "physical"};
constexpr std::string_view kSessionKeyFields[] = {"transport", "id", "generation"};
constexpr std::string_view kPhysicalFields[] = {"tty", "pid"};
constexpr std::string_view kDisplayFields[] = {"title", "windowName", "container", "cwd",
                                               "agent", "locality",   "remoteHost"};
constexpr std::string_view kRemoteHostFields[] = {"alias", "label"};

// Uses the enumerator's ordinal as the index, so Transport::SshTmux, ordinal 7, gives "sshTmux".
// There is no range check: the value must be a declared enumerator and the table must have a name
// for each one.
template <typename Enum, std::size_t N>
Json name_of(Enum value, const std::string_view (&names)[N]) {
  return Json(std::string(names[static_cast<std::size_t>(value)]));
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

JsonResult<HistoryTarget::SessionKey> read_session_key(const Json& value, const std::string& path) {
  // No policy for unknown keys is named here, so the shape's default applies and an extra key
  // fails the read. The other readers in this file ask for Ignore.
  TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(value, path, {kSessionKeyFields}));
  HistoryTarget::SessionKey key;
  TW_ASSIGN_OR_RETURN(
      key.transport, rec.required("transport", [](const Json& v, const std::string& p) {
        return support::read_enum_as<HistoryTarget::Transport>(v, p, kTransportNames);
      }));
  TW_ASSIGN_OR_RETURN(key.id, rec.required("id", support::read_string));
  // Read as an unsigned 64-bit number, so a negative generation is an error.
  TW_ASSIGN_OR_RETURN(key.generation, rec.required("generation", support::read_u64));
  return key;
}

JsonResult<HistoryTarget::PhysicalIdentity> read_physical(const Json& value,
                                                          const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kPhysicalFields, UnknownKeys::Ignore}));
  HistoryTarget::PhysicalIdentity physical;
  TW_ASSIGN_OR_RETURN(physical.tty, rec.optional("tty", support::read_string));
  // The value must fit 32 bits: 4294967295 is the largest accepted. A null or missing pid leaves
  // the member empty.
  TW_ASSIGN_OR_RETURN(physical.pid, rec.optional("pid", support::read_unsigned<std::uint32_t>));
  return physical;
}

JsonResult<HistoryTarget::TargetDescriptor> read_descriptor(const Json& value,
                                                            const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kDescriptorFields, UnknownKeys::Ignore}));
  HistoryTarget::TargetDescriptor descriptor;
  TW_ASSIGN_OR_RETURN(descriptor.key, rec.required("key", read_session_key));
  // The "physical" object itself must be there although both of its members may be missing, so {}
  // is accepted and gives an identity with neither value.
  TW_ASSIGN_OR_RETURN(descriptor.physical, rec.required("physical", read_physical));
  return descriptor;
}

JsonResult<HistoryTarget::RemoteHostDisplay> read_remote_host(const Json& value,
                                                              const std::string& path) {
  // Anything but an object is turned away first, so that the error names this struct as the
  // expected type; a bare host name such as "h" ends here.
  if (!value.is_object())
    return support::unexpected(support::invalid_type(value, "struct RemoteHostDisplay", path));
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kRemoteHostFields, UnknownKeys::Ignore}));
  HistoryTarget::RemoteHostDisplay host;
  TW_ASSIGN_OR_RETURN(host.alias, rec.required("alias", support::read_string));
  TW_ASSIGN_OR_RETURN(host.label, rec.optional("label", support::read_string));
  return host;
}

// All members but the remote host are required, even for a local session. The texts may be empty
// but not missing, and an agent name outside the table fails the read.
JsonResult<HistoryTarget::TargetDisplay> read_display(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kDisplayFields, UnknownKeys::Ignore}));
  HistoryTarget::TargetDisplay display;
  TW_ASSIGN_OR_RETURN(display.title, rec.required("title", support::read_string));
  TW_ASSIGN_OR_RETURN(display.window_name, rec.required("windowName", support::read_string));
  TW_ASSIGN_OR_RETURN(display.container, rec.required("container", support::read_string));
  TW_ASSIGN_OR_RETURN(display.cwd, rec.required("cwd", support::read_string));
  TW_ASSIGN_OR_RETURN(display.agent, rec.required("agent", [](const Json& v, const std::string& p) {
    return support::read_enum_as<HistoryTarget::AgentKind>(v, p, kAgentKindNames);
  }));
  TW_ASSIGN_OR_RETURN(display.locality,
                      rec.required("locality", [](const Json& v, const std::string& p) {
                        return support::read_enum_as<HistoryTarget::Locality>(v, p, kLocalityNames);
                      }));
  // Null and missing both mean that there is no remote host. If one is given it must be complete,
  // and an error inside it fails the whole display.
  TW_ASSIGN_OR_RETURN(display.remote_host, rec.optional("remoteHost", read_remote_host));
  return display;
}

}  // namespace

JsonResult<HistoryTarget> HistoryTarget::from_json(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(value, path,
                                                   RecordShape{.fields = kTargetFields,
                                                               .unknown = UnknownKeys::Ignore,
                                                               .by_position = true}));
  HistoryTarget target;
  TW_ASSIGN_OR_RETURN(target.descriptor, rec.required("descriptor", read_descriptor));
  TW_ASSIGN_OR_RETURN(target.display, rec.required("display", read_display));
  return target;
}

// Builds the innermost objects first and moves each into its parent. The order of the assignments
// sets the order of the keys, and absent values are written as null, so the set of keys is the
// same for any target with a remote host.
Json HistoryTarget::to_json() const {
  const SessionKey& key = descriptor.key;
  Json physical = Json::object();
  physical["tty"] = optional_text(descriptor.physical.tty);
  physical["pid"] = descriptor.physical.pid ? Json(*descriptor.physical.pid) : Json(nullptr);

  Json key_json = Json::object();
  key_json["transport"] = name_of(key.transport, kTransportNames);
  key_json["id"] = key.id;
  key_json["generation"] = key.generation;

  Json descriptor_json = Json::object();
  // `key_json` and `physical` are finished by now and must not be used after these moves.
  descriptor_json["key"] = std::move(key_json);
  descriptor_json["physical"] = std::move(physical);

  // Starts as null and becomes an object only when a host is present, so "remoteHost" is written
  // either way. A host without a label still gets "label": null.
  Json remote_host = nullptr;
  if (display.remote_host) {
    remote_host = Json::object();
    remote_host["alias"] = display.remote_host->alias;
    remote_host["label"] = optional_text(display.remote_host->label);
  }

  Json display_json = Json::object();
  display_json["title"] = display.title;
  display_json["windowName"] = display.window_name;
  display_json["container"] = display.container;
  display_json["cwd"] = display.cwd;
  display_json["agent"] = name_of(display.agent, kAgentKindNames);
  display_json["locality"] = name_of(display.locality, kLocalityNames);
  display_json["remoteHost"] = std::move(remote_host);

  Json target = Json::object();
  target["descriptor"] = std::move(descriptor_json);
  target["display"] = std::move(display_json);
  return target;
}

}  // namespace tarnwick::core
