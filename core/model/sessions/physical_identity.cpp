/*
 * Maps the two optional values to a JSON object and back. Writing emits both keys even when
 * nothing is known, and the reader accepts the nulls this leaves. Reading checks the shape first,
 * then takes each key through one record reader.
 */
#include "core/model/sessions/physical_identity.hpp"

#include <string_view>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kPhysicalIdentityFields[] = {"tty", "pid"};

}  // namespace

support::Json PhysicalIdentity::to_json() const {
  support::Json json = support::Json::object();
  json["tty"] = tty ? support::Json(*tty) : support::Json(nullptr);
  json["pid"] = pid ? support::Json(*pid) : support::Json(nullptr);
  return json;
}

support::JsonResult<PhysicalIdentity> PhysicalIdentity::from_json(const support::Json& value,
                                                                  const std::string& path) {
  // An array, a string or a bare null ends here, with an error that names the struct and the path.
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "struct PhysicalIdentity", path));
  }
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(
                          value, path, {kPhysicalIdentityFields, support::UnknownKeys::Ignore}));
  PhysicalIdentity identity;
  TW_ASSIGN_OR_RETURN(identity.tty, record.optional("tty", support::read_string));
  // The type argument sets the range; 0 passes, so a caller that needs a real pid must test for
  // it.
  TW_ASSIGN_OR_RETURN(identity.pid, record.optional("pid", support::read_unsigned<std::uint32_t>));
  return identity;
}

}  // namespace tarnwick::core
