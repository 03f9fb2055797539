#pragma once
// One capture in the capture index and the index itself: the six known keys of a
// record, the keys of a record and of its `refs` that this version does not know (kept
// and written back after the known ones, in byte order), the capture id and its minting,
// and the clean-up of a freshly loaded index. Plain values; the store guards them with
// its index lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_fwd.hpp"
#include "support/json_read.hpp"
#include "support/os_random.hpp"
#include "support/result.hpp"

namespace tarnwick::capture_store {

class CacheDeletionBoundary;

// Who owns the file: Internal files are the system's own and the only ones it deletes;
// External files are the user's screenshots, registered where they lie; any other text
// is kept as read and treated as neither.
struct Origin {
  enum class Kind { Internal, External, Other };
  Kind kind = Kind::Internal;
  std::string other;  // Other: the text as read

  static Origin internal() { return {}; }
  static Origin external() { return {Kind::External, {}}; }
  std::string text() const;

  bool operator==(const Origin&) const = default;
};

// The two protections of a capture.
struct Refs {
  bool active_drop = false;    // the capture belongs to the Drop in flight
  bool user_exported = false;  // the user copied or revealed the file; never cleared
  support::KeptKeys extra;

  bool protects() const { return active_drop || user_exported; }
  bool operator==(const Refs&) const = default;
};

struct CaptureRecord {
  std::string id;          // "cap-" and 1 to 16 lower-case hexadecimal digits
  std::string path;        // Internal: a bare file name; External: an absolute path
  std::string created_at;  // RFC 3339, stored exactly as received
  std::uint64_t byte_size = 0;
  Origin origin;
  Refs refs;
  support::KeptKeys extra;

  bool is_internal() const { return origin.kind == Origin::Kind::Internal; }
  bool is_external() const { return origin.kind == Origin::Kind::External; }

  static support::JsonResult<CaptureRecord> from_json(const support::Json& value,
                                                      const std::string& path);
  support::Json to_json() const;
  // Appends to_json() as one line of JSON, without building it as a value first: the
  // index writes tens of thousands of records at a time.
  void append_json(std::string& out) const;

  bool operator==(const CaptureRecord&) const = default;
};

// The body of "captures.json": the records in file order.
struct CapturesIndex {
  std::vector<CaptureRecord> records;

  // The first record with `id`, or null.
  const CaptureRecord* find(std::string_view id) const;
  CaptureRecord* find(std::string_view id);

  // Top-level keys other than "records" are not kept.
  static support::JsonResult<CapturesIndex> from_json(const support::Json& body);
  support::Json to_json() const;

  bool operator==(const CapturesIndex&) const = default;
};

// Draws allowed before an id is given up as taken.
inline constexpr std::uint32_t kIdDraws = 8;

// "cap-" and a random 64-bit number in lower-case hexadecimal without leading zeros;
// none when the random source failed.
std::optional<std::string> mint_id(const support::RandomSource& random);
// An id no record has, drawn at most 8 times; none when every draw collided (or failed).
std::optional<std::string> mint_unique_id(const std::vector<CaptureRecord>& records,
                                          const support::RandomSource& random);

// Drops the Internal records with a bare file name whose file the boundary says is gone
// from the capture folder (a failed check keeps the record); returns how many it dropped.
std::size_t reconcile(std::vector<CaptureRecord>& records, const CacheDeletionBoundary& boundary);

}  // namespace tarnwick::capture_store
