/*
 * Turns a batch into its upload text and hashes that stored text, so the digest matches the bytes
 * a sender posts.
 */
#include "src/telemetry/signed_body.hpp"

#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/sha256.hpp"

namespace tarnwick::telemetry {

SignedBody SignedBody::of(const Batch& batch) {
  support::Json events = support::Json::array();
  for (const BatchEntry& entry : batch) {
    support::Json wire = support::Json::object();
    wire["eventId"] = entry.event_id;
    wire["payload"] = core::telemetry::to_json(entry.event);
    events.push_back(std::move(wire));
  }
  support::Json body = support::Json::object();
  body["schemaVersion"] = 1;
  body["events"] = std::move(events);
  SignedBody signed_body{support::to_compact_json(body), ""};
  // Hashes the string already stored, not a second serialisation; changing `body` afterwards
  // leaves this digest stale.
  signed_body.digest = support::sha256_hex(signed_body.body);
  return signed_body;
}

}  // namespace tarnwick::telemetry
