/*
 * Turns the two host records into JSON and back. Reading goes through open_record, which turns
 * away anything that is not an object before a record reader is opened, and then takes the fields
 * one by one; the first error ends the read, so a half-filled record is never returned. Writing
 * always emits every key, so the shape does not depend on whether a label is set.
 */
#include "core/model/remote_hosts/remote_host.hpp"

#include <fmt/format.h>

#include <string_view>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// A new field needs an entry here as well as a read in from_json and a write in to_json.
constexpr std::string_view kConfigFields[] = {"alias", "label", "addedAt"};
constexpr std::string_view kDisplayFields[] = {"alias", "label"};

// Both arms are wrapped in Json so that the conditional has one type and nullptr becomes a JSON
// null instead of being converted to a string.
support::Json label_json(const std::optional<std::string>& label) {
  return label ? support::Json(*label) : support::Json(nullptr);
}

// Records that are not objects are named as the record they should have been.
support::JsonResult<support::RecordReader> open_record(const support::Json& value,
                                                       const std::string& path,
                                                       std::span<const std::string_view> fields,
                                                       std::string_view name) {
  // Checked before the reader is opened, so that the error for, say, an array carries the caller's
  // record name and path.
  if (!value.is_object()) return support::unexpected(support::invalid_type(value, name, path));
  return support::RecordReader::open(value, path, {fields, support::UnknownKeys::Ignore});
}

}  // namespace

support::Json RemoteHostConfig::to_json() const {
  support::Json json = support::Json::object();
  json["alias"] = alias;
  json["label"] = label_json(label);
  json["addedAt"] = added_at;
  return json;
}

support::JsonResult<RemoteHostConfig> RemoteHostConfig::from_json(const support::Json& value,
                                                                  const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      open_record(value, path, kConfigFields, "struct RemoteHostConfig"));
  RemoteHostConfig host;
  TW_ASSIGN_OR_RETURN(host.alias, record.required("alias", support::read_string));
  TW_ASSIGN_OR_RETURN(host.label, record.optional("label", support::read_string));
  // Read as plain text, like the alias; no time is parsed here.
  TW_ASSIGN_OR_RETURN(host.added_at, record.required("addedAt", support::read_string));
  return host;
}

std::string RemoteHostDisplay::shown_name() const {
  // Label "Build box" with alias "bb" gives "Build box (bb)"; without a label the result is "bb".
  return label ? fmt::format("{} ({})", *label, alias) : alias;
}

support::Json RemoteHostDisplay::to_json() const {
  support::Json json = support::Json::object();
  json["alias"] = alias;
  json["label"] = label_json(label);
  return json;
}

support::JsonResult<RemoteHostDisplay> RemoteHostDisplay::from_json(const support::Json& value,
                                                                    const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      open_record(value, path, kDisplayFields, "struct RemoteHostDisplay"));
  RemoteHostDisplay host;
  TW_ASSIGN_OR_RETURN(host.alias, record.required("alias", support::read_string));
  TW_ASSIGN_OR_RETURN(host.label, record.optional("label", support::read_string));
  return host;
}

}  // namespace tarnwick::core
