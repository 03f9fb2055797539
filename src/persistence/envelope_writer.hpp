#pragma once
// Writes a document's stored form into a sink: "schemaVersion" first, then the document's
// own keys in the order they are given. A compact document goes out as it is written, so
// that a long list (the capture index's records) is never held whole in memory; a pretty
// one is gathered and indented at the end, as only small documents are. One thread.

#include <string>
#include <string_view>

#include "src/persistence/document_sink.hpp"
#include "src/persistence/domain_file.hpp"
#include "support/json.hpp"

namespace tarnwick::persistence {

class EnvelopeWriter {
 public:
  EnvelopeWriter(DocumentSink& sink, DocumentLayout layout);
  EnvelopeWriter(const EnvelopeWriter&) = delete;
  EnvelopeWriter& operator=(const EnvelopeWriter&) = delete;

  void member(std::string_view key, const support::Json& value);
  // Every member of `object` in its order, except a "schemaVersion" of its own.
  void members(const support::Json& object);
  // A member whose value is an array written one element at a time.
  void begin_array(std::string_view key);
  void element(const support::Json& value);
  // An element already written as one line of JSON.
  void element_text(std::string_view json);
  void end_array();
  // Closes the document, with one line feed after the closing brace.
  void finish();

 private:
  DocumentSink& sink_;
  DocumentLayout layout_;
  support::Json pretty_;   // Pretty: the envelope so far
  std::string array_key_;  // Pretty: the array being written
  bool first_element_ = true;
};

}  // namespace tarnwick::persistence
