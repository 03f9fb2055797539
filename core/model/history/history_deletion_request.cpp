/*
 * Reads a deletion request from JSON. The kind is read first, and it decides which other keys are
 * looked at, so a bad value under a key of another kind goes unnoticed.
 */
#include "core/model/history/history_deletion_request.hpp"

#include <string_view>

#include "support/fatal.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;

// The keys of all kinds together, since the record is opened before the kind is known.
constexpr std::string_view kRequestFields[] = {"kind", "keys", "days", "from"};
// In the order the error for an unknown kind lists them.
enum class DeletionKind { Records, All, Retention };
// The position found here is cast to DeletionKind, so both lists must keep the same order.
constexpr std::string_view kDeletionKindNames[] = {"records", "all", "retention"};

JsonResult<std::size_t> read_deletion_kind(const Json& value, const std::string& path) {
  // Anything but a string is refused first, so {"all": null} fails at the path of "kind".
  if (!value.is_string())
    return support::unexpected(support::invalid_type(value, "a string", path));
  return support::read_enum(value, path, kDeletionKindNames);
}

JsonResult<std::vector<HistoryRecordKey>> read_keys(const Json& value, const std::string& path) {
  if (!value.is_array()) {
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  }
  std::vector<HistoryRecordKey> keys;
  keys.reserve(value.size());
  // The index goes into the path, so a bad first key is reported at $.keys[0]. An empty array
  // gives an empty selection.
  for (std::size_t i = 0; i < value.size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto key,
                        HistoryRecordKey::from_json(value[i], support::json_path_index(path, i)));
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

JsonResult<HistoryDeletionRequest> HistoryDeletionRequest::from_json(const Json& value,
                                                                     const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, support::RecordReader::open(
                                    value, path, {kRequestFields, support::UnknownKeys::Ignore}));
  TW_ASSIGN_OR_RETURN(std::size_t kind, rec.required("kind", read_deletion_kind));
  switch (static_cast<DeletionKind>(kind)) {
    case DeletionKind::Records: {
      TW_ASSIGN_OR_RETURN(auto keys, rec.required("keys", read_keys));
      return HistoryDeletionRequest{Records{std::move(keys)}};
    }
    case DeletionKind::All:
      return HistoryDeletionRequest{All{}};
    case DeletionKind::Retention: {
      // The 16-bit type sets the range: 65535 is read, while 65536, -1 and 7.0 are refused.
      TW_ASSIGN_OR_RETURN(auto days, rec.required("days", support::read_unsigned<std::uint16_t>));
      TW_ASSIGN_OR_RETURN(auto from, rec.required("from", support::read_unsigned<std::uint16_t>));
      return HistoryDeletionRequest{Retention{days, from}};
    }
  }
  // The three cases above all return, so this is reached only if the names table and the enum no
  // longer match.
  support::fatal("a history deletion kind outside its three names was read");
}

}  // namespace tarnwick::core
