/*
 * Writes a session key as JSON and reads it back strictly. The reader opens the record against the
 * list of known keys, then takes the fields one by one, and returns a key only when all three were
 * read.
 */
#include "core/model/sessions/session_key.hpp"

#include <string_view>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kSessionKeyFields[] = {"transport", "id", "generation"};

}  // namespace

support::Json SessionKey::to_json() const {
  support::Json json = support::Json::object();
  // The qualifier is needed: a plain to_json would find the member function, which takes no
  // argument.
  json["transport"] = core::to_json(transport);
  json["id"] = id;
  json["generation"] = generation;
  return json;
}

support::JsonResult<SessionKey> SessionKey::from_json(const support::Json& value,
                                                      const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kSessionKeyFields, support::UnknownKeys::Reject}));
  // The new key already says Tmux, so the transport must be required, or a missing one would pass
  // for tmux.
  SessionKey key;
  TW_ASSIGN_OR_RETURN(key.transport, record.required("transport", read_transport));
  TW_ASSIGN_OR_RETURN(key.id, record.required("id", support::read_string));
  TW_ASSIGN_OR_RETURN(key.generation, record.required("generation", support::read_u64));
  return key;
}

}  // namespace tarnwick::core
