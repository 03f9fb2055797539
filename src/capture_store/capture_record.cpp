#include "src/capture_store/capture_record.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "src/capture_store/capture_dir.hpp"
#include "src/capture_store/deletion_boundary.hpp"
#include "support/json.hpp"

namespace tarnwick::capture_store {

namespace {

using support::Json;
using support::JsonResult;
using support::RecordReader;
using support::UnknownKeys;

constexpr std::string_view kCaptureRecordFields[] = {"id",       "path",   "createdAt",
                                                     "byteSize", "origin", "refs"};
constexpr std::string_view kRefsFields[] = {"activeDrop", "userExported"};
constexpr std::string_view kCapturesIndexFields[] = {"records"};

JsonResult<Origin> read_origin(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::string text, support::read_string(value, path));
  if (text == "Internal") return Origin::internal();
  if (text == "External") return Origin::external();
  return Origin{Origin::Kind::Other, std::move(text)};
}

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
  return other;
}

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

const CaptureRecord* CapturesIndex::find(std::string_view id) const {
  for (const CaptureRecord& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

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
  for (std::uint8_t byte : bytes) number = (number << 8) | byte;
  return fmt::format("cap-{:x}", number);
}

std::optional<std::string> mint_unique_id(const std::vector<CaptureRecord>& records,
                                          const support::RandomSource& random) {
  for (std::uint32_t draw = 0; draw < kIdDraws; ++draw) {
    std::optional<std::string> id = mint_id(random);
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
    if (!record.is_internal() || !is_capture_tree_name(record.path)) return false;
    auto exists = boundary.capture_exists(record.path);
    return exists && !*exists;
  });
  return before - records.size();
}

}  // namespace tarnwick::capture_store
