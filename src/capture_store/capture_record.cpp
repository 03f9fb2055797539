/*
 * Turns capture records and their index into JSON and back, mints capture ids and drops records
 * whose file is gone. Reading goes from the index through its records down to origin and refs, and
 * the first error ends the whole read. Writing has two paths that must agree: to_json builds a
 * value, while append_json writes the same text directly and feeds stream_records. A new field
 * therefore has to go into the key list, the reader and both writers.
 */
#include "src/capture_store/capture_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "src/capture_store/capture_dir.hpp"
#include "src/capture_store/captures_file.hpp"
#include "src/capture_store/deletion_boundary.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/text.hpp"

namespace tarnwick::capture_store {

namespace {

using support::Json;
using support::JsonResult;
using support::RecordReader;
using support::UnknownKeys;

// Besides the reader, append_json uses this list to spot a kept key that would clash with one it
// writes itself.
constexpr std::string_view kCaptureRecordFields[] = {"id",       "path",   "createdAt",
                                                     "byteSize", "origin", "refs"};
constexpr std::string_view kRefsFields[] = {"activeDrop", "userExported"};
constexpr std::string_view kCapturesIndexFields[] = {"records"};

// The match is exact, case included: "internal" becomes Other and keeps its text, so it is written
// back unchanged. A value that is not a string is an error.
JsonResult<Origin> read_origin(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::string text, support::read_string(value, path));
  if (text == "Internal") return Origin::internal();
  if (text == "External") return Origin::external();
  return Origin{Origin::Kind::Other, std::move(text)};
}

// A missing flag reads as false, so an empty object is valid; a flag of the wrong type still fails
// the record.
JsonResult<Refs> read_refs(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(value, path, {kRefsFields, UnknownKeys::Keep}));
  Refs refs;
  TW_ASSIGN_OR_RETURN(refs.active_drop, rec.or_default("activeDrop", support::read_bool, false));
  TW_ASSIGN_OR_RETURN(refs.user_exported,
                      rec.or_default("userExported", support::read_bool, false));
  refs.extra = rec.kept();
  return refs;
}

}  // namespace

std::string Origin::text() const {
  switch (kind) {
    case Kind::Internal:
      return "Internal";
    case Kind::External:
      return "External";
    case Kind::Other:
      return other;
  }
  // Reached only when kind holds a value outside the enumerators.
  return other;
}

// All six known keys are required. The texts are taken as read, so a createdAt of "whenever"
// loads, and the id's form is not checked either.
JsonResult<CaptureRecord> CaptureRecord::from_json(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kCaptureRecordFields, UnknownKeys::Keep}));
  CaptureRecord record;
  TW_ASSIGN_OR_RETURN(record.id, rec.required("id", support::read_string));
  TW_ASSIGN_OR_RETURN(record.path, rec.required("path", support::read_string));
  TW_ASSIGN_OR_RETURN(record.created_at, rec.required("createdAt", support::read_string));
  TW_ASSIGN_OR_RETURN(record.byte_size, rec.required("byteSize", support::read_u64));
  TW_ASSIGN_OR_RETURN(record.origin, rec.required("origin", read_origin));
  TW_ASSIGN_OR_RETURN(record.refs, rec.required("refs", read_refs));
  record.extra = rec.kept();
  return record;
}

Json CaptureRecord::to_json() const {
  Json object = Json::object();
  object["id"] = id;
  object["path"] = path;
  object["createdAt"] = created_at;
  object["byteSize"] = byte_size;
  object["origin"] = origin.text();
  Json refs_object = Json::object();
  refs_object["activeDrop"] = refs.active_drop;
  refs_object["userExported"] = refs.user_exported;
  support::append_kept_keys(refs_object, refs.extra);
  object["refs"] = std::move(refs_object);
  support::append_kept_keys(object, extra);
  return object;
}

// Must give exactly the compact form of to_json(), key order included. It appends to what out
// already holds and never clears it.
void CaptureRecord::append_json(std::string& out) const {
  // A kept key that shadows a known one (never read from a file) is left to the value.
  auto shadows = [](const support::KeptKeys& kept, std::span<const std::string_view> known) {
    return std::any_of(known.begin(), known.end(),
                       [&](std::string_view key) { return kept.contains(std::string(key)); });
  };
  // Writing such a key after the known one would put the same key into the object twice, so the
  // value form is written instead.
  if (shadows(extra, kCaptureRecordFields) || shadows(refs.extra, kRefsFields)) {
    out += support::to_compact_json(to_json());
    return;
  }
  // The cast to unsigned char matters where char is signed: the bytes of "é" would otherwise be
  // negative, count as control characters and lose the quick copy.
  auto text = [&](std::string_view value) {
    // Most texts need no escaping and are copied as they are.
    const bool plain =
        std::none_of(
            value.begin(), value.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }) &&
        support::is_valid_utf8(value);
    if (plain) {
      out += '"';
      out += value;
      out += '"';
    } else {
      out += support::to_compact_json(Json(std::string(value)));
    }
  };
  // Each entry starts with a comma, which is valid because known keys have already been written in
  // both objects where this is called.
  auto kept = [&](const support::KeptKeys& keys) {
    for (const auto& [key, value] : keys) {
      out += ',';
      text(key);
      out += ':';
      out += support::to_compact_json(value);
    }
  };
  out += R"({"id":)";
  text(id);
  out += R"(,"path":)";
  text(path);
  out += R"(,"createdAt":)";
  text(created_at);
  out += R"(,"byteSize":)";
  out += std::to_string(byte_size);
  out += R"(,"origin":)";
  text(origin.text());
  out += R"(,"refs":{"activeDrop":)";
  out += refs.active_drop ? "true" : "false";
  out += R"(,"userExported":)";
  out += refs.user_exported ? "true" : "false";
  kept(refs.extra);
  out += '}';
  kept(extra);
  out += '}';
}

const CaptureRecord* CapturesIndex::find(std::string_view id) const {
  for (const CaptureRecord& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// Casting const away is sound because this overload runs on a non-const index. The pointer dangles
// once the vector reallocates or the record is erased.
CaptureRecord* CapturesIndex::find(std::string_view id) {
  return const_cast<CaptureRecord*>(std::as_const(*this).find(id));
}

JsonResult<CapturesIndex> CapturesIndex::from_json(const Json& body) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(body, "$", {kCapturesIndexFields, UnknownKeys::Ignore}));
  const Json* list = rec.find("records");
  if (list == nullptr)
    return support::unexpected(support::JsonError{"missing field `records`", "$"});
  const std::string list_path = rec.path_of("records");
  // Checked by hand so that the error names the type found and the path of the list.
  if (!list->is_array())
    return support::unexpected(support::invalid_type(*list, "a sequence", list_path));
  CapturesIndex index;
  index.records.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    TW_ASSIGN_OR_RETURN(
        CaptureRecord record,
        CaptureRecord::from_json((*list)[i], support::json_path_index(list_path, i)));
    index.records.push_back(std::move(record));
  }
  return index;
}

// Entries of skipped are positions in records, not ids, so the set holds good only for the vector
// as it stands.
void stream_records(persistence::EnvelopeWriter& out, const std::vector<CaptureRecord>& records,
                    const std::set<std::size_t>& skipped) {
  out.begin_array("records");
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (skipped.contains(i)) continue;
    // append_json adds to the string, so without this each element would repeat the ones before
    // it.
    text.clear();
    records[i].append_json(text);
    out.element_text(text);
  }
  out.end_array();
}

Json CapturesIndex::to_json() const {
  Json list = Json::array();
  for (const CaptureRecord& record : records) list.push_back(record.to_json());
  Json object = Json::object();
  object["records"] = std::move(list);
  return object;
}

std::optional<std::string> mint_id(const support::RandomSource& random) {
  std::array<std::uint8_t, 8> bytes{};
  if (!random(bytes)) return std::nullopt;
  std::uint64_t number = 0;
  // The first byte ends up highest: seven zero bytes and then 0xff give 255, hence "cap-ff".
  for (std::uint8_t byte : bytes) number = (number << 8) | byte;
  return fmt::format("cap-{:x}", number);
}

std::optional<std::string> mint_unique_id(const std::vector<CaptureRecord>& records,
                                          const support::RandomSource& random) {
  for (std::uint32_t draw = 0; draw < kIdDraws; ++draw) {
    std::optional<std::string> id = mint_id(random);
    // A failed draw uses up one of the kIdDraws attempts, so a source that keeps failing ends in
    // nullopt instead of looping forever.
    if (!id) continue;
    bool taken = false;
    for (const CaptureRecord& record : records) {
      if (record.id == *id) {
        taken = true;
        break;
      }
    }
    if (!taken) return id;
  }
  return std::nullopt;
}

std::size_t reconcile(std::vector<CaptureRecord>& records, const CacheDeletionBoundary& boundary) {
  const std::size_t before = records.size();
  std::erase_if(records, [&](const CaptureRecord& record) {
    // Records of the user's own files, of unknown origin or with a path that is not a capture-tree
    // name are kept without asking the boundary.
    if (!record.is_internal() || !is_capture_tree_name(record.path)) return false;
    auto exists = boundary.capture_exists(record.path);
    // True only when the check itself succeeded and answered "no"; a failed check must not cost a
    // record.
    return exists && !*exists;
  });
  return before - records.size();
}

}  // namespace tarnwick::capture_store
