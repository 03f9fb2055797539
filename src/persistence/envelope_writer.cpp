/*
 * Writes the envelope in one of two ways, fixed by the layout: Compact sends each piece to the
 * sink at once, Pretty fills a JSON object that reaches the sink only in finish. Compact
 * punctuation is written by hand, so elements belong between begin_array and end_array, and finish
 * comes last. The sink is not flushed here; its owner does that.
 */
#include "src/persistence/envelope_writer.hpp"

#include "support/json_write.hpp"

namespace tarnwick::persistence {

EnvelopeWriter::EnvelopeWriter(DocumentSink& sink, DocumentLayout layout)
    : sink_(sink), layout_(layout) {
  if (layout_ == DocumentLayout::Pretty) {
    pretty_ = support::Json::object();
    pretty_["schemaVersion"] = kSupportedSchemaVersion;
  } else {
    sink_.write("{\"schemaVersion\":");
    sink_.write(std::to_string(kSupportedSchemaVersion));
  }
}

void EnvelopeWriter::member(std::string_view key, const support::Json& value) {
  if (layout_ == DocumentLayout::Pretty) {
    pretty_[std::string(key)] = value;
    return;
  }
  // The version is already out, so a comma always comes first: a member n of 2 gives
  // {"schemaVersion":1,"n":2}.
  sink_.write(",");
  sink_.write_json(support::Json(key));
  sink_.write(":");
  sink_.write_json(value);
}

void EnvelopeWriter::members(const support::Json& object) {
  for (const auto& [key, value] : object.items()) {
    // A second version would repeat the key in Compact and overwrite the envelope's own in Pretty.
    if (key != "schemaVersion") member(key, value);
  }
}

void EnvelopeWriter::begin_array(std::string_view key) {
  // Reset for each array, or a second one would open with a comma.
  first_element_ = true;
  if (layout_ == DocumentLayout::Pretty) {
    array_key_ = std::string(key);
    pretty_[array_key_] = support::Json::array();
    return;
  }
  sink_.write(",");
  sink_.write_json(support::Json(key));
  sink_.write(":[");
}

void EnvelopeWriter::element(const support::Json& value) {
  if (layout_ == DocumentLayout::Pretty) {
    pretty_[array_key_].push_back(value);
    return;
  }
  if (!first_element_) sink_.write(",");
  first_element_ = false;
  sink_.write_json(value);
}

void EnvelopeWriter::element_text(std::string_view json) {
  if (layout_ == DocumentLayout::Pretty) {
    // Parsed back so that finish can indent it with the rest.
    element(support::Json::parse(json));
    return;
  }
  if (!first_element_) sink_.write(",");
  first_element_ = false;
  sink_.write(json);
}

void EnvelopeWriter::end_array() {
  if (layout_ == DocumentLayout::Compact) sink_.write("]");
}

void EnvelopeWriter::finish() {
  if (layout_ == DocumentLayout::Pretty) {
    sink_.write(support::to_pretty_json(pretty_));
  } else {
    sink_.write("}\n");
  }
}

}  // namespace tarnwick::persistence
