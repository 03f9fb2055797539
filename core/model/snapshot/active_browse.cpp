/*
 * Writes the browse record as a JSON object, the browse id first and then the candidates.
 */
#include "core/model/snapshot/active_browse.hpp"

#include "support/json.hpp"

namespace tarnwick::core {

support::Json ActiveBrowse::to_json() const {
  support::Json json = support::Json::object();
  json["browseId"] = browse_id;
  json["candidates"] = core::to_json(candidates);
  return json;
}

}  // namespace tarnwick::core
