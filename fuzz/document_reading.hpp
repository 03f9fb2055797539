#pragma once
// The promise of every data-document reader, checked on any bytes: reading them gives a
// document or the status the file is set aside with, never a crash; a document that was
// read writes out as a file that reads back, as is, to the same stored form; and from then
// on reading it back gives the very same document. (The first reading may carry marks
// that are never stored, such as a retention value replaced because the file's was out
// of range, so it is compared by what it writes.) Called from the fuzzing thread only.

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "fuzz/broken_promise.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::fuzz {

template <persistence::DomainFile Kind>
int check_document_reading(const std::uint8_t* data, std::size_t size) {
  using persistence::LoadStatus;
  const std::string_view input = as_text(data, size);
  auto reading = persistence::read::read_bytes<Kind>(input);
  if (!reading) broken_promise("reading bytes fails only on a migration error", input);
  if (!reading->document) {
    if (reading->status.kind != LoadStatus::Kind::RecoveredFromCorruption &&
        reading->status.kind != LoadStatus::Kind::RecoveredFromNewerVersion) {
      broken_promise("a file without a document is set aside as corrupt or newer", input);
    }
    return 0;
  }
  auto written = persistence::atomic_write::render<Kind>(*reading->document);
  if (!written) broken_promise("a document that was read renders", input);
  auto again = persistence::read::read_bytes<Kind>(*written);
  if (!again || !again->document) broken_promise("a written document reads back", *written);
  if (!(again->status == LoadStatus::loaded())) {
    broken_promise("a written document reads back as is, not migrated", *written);
  }
  auto rewritten = persistence::atomic_write::render<Kind>(*again->document);
  if (!rewritten || *rewritten != *written) {
    broken_promise("a written document reads back to the same stored form", *written);
  }
  if constexpr (std::equality_comparable<typename Kind::Document>) {
    auto third = persistence::read::read_bytes<Kind>(*rewritten);
    if (!third || !third->document || !(*third->document == *again->document)) {
      broken_promise("a document read from its own writing reads back equal", *rewritten);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
