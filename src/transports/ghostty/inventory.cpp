/*
 * Converts between JSON text and the inventory structs. Reading goes top down: the text is parsed,
 * each record is opened against its key table, and each field is taken with a typed reader. The
 * first error leaves through TW_ASSIGN_OR_RETURN, so a caller gets a complete value or one error,
 * but no half-filled struct. A path that starts at $ is handed down to say where a fault lies.
 * Writing builds the same tree from the structs and prints it without blanks.
 */
#include "src/transports/ghostty/inventory.hpp"

#include <limits>
#include <span>

#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using support::Json;
using support::JsonError;
using support::JsonResult;
using support::RecordReader;
using support::RecordShape;
using support::UnknownKeys;

// The order of this table and the ones below is part of the format: in a positional array, element
// i belongs to key i. If start came before pid here, [7,1700000000,...] would fill the wrong
// fields.
constexpr std::string_view kInventoryKeys[] = {"pid",   "start",      "version",
                                               "build", "native_api", "terminals"};
// The optional keys stand last, so that a short array such as ["y","",""] can leave them out. A
// required key after them would force such an array to spell them out.
constexpr std::string_view kTerminalKeys[] = {"id", "name", "cwd", "parent", "pid", "tty"};
constexpr std::string_view kParentKeys[] = {"windowId", "windowName", "windowIndex",
                                            "tabId",    "tabName",    "tabIndex"};
constexpr std::string_view kNativeErrorKeys[] = {"error"};

// All four record kinds share this shape, so an unlisted key is refused at each depth and not just
// at the top.
RecordShape strict_shape(std::span<const std::string_view> keys) {
  return RecordShape{keys, UnknownKeys::Reject, /*by_position=*/true};
}

// All six keys are required: a terminal has a full parent or none.
JsonResult<TerminalParent> read_parent(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record, RecordReader::open(value, path, strict_shape(kParentKeys)));
  TerminalParent parent;
  TW_ASSIGN_OR_RETURN(parent.window_id, record.required("windowId", support::read_string));
  TW_ASSIGN_OR_RETURN(parent.window_name, record.required("windowName", support::read_string));
  // The reader enforces the field's width: 70000 is an error and is not cut down to 4464.
  TW_ASSIGN_OR_RETURN(parent.window_index,
                      record.required("windowIndex", support::read_unsigned<std::uint16_t>));
  TW_ASSIGN_OR_RETURN(parent.tab_id, record.required("tabId", support::read_string));
  TW_ASSIGN_OR_RETURN(parent.tab_name, record.required("tabName", support::read_string));
  TW_ASSIGN_OR_RETURN(parent.tab_index,
                      record.required("tabIndex", support::read_unsigned<std::uint16_t>));
  return parent;
}

JsonResult<Terminal> read_terminal(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record, RecordReader::open(value, path, strict_shape(kTerminalKeys)));
  Terminal terminal;
  TW_ASSIGN_OR_RETURN(terminal.id, record.required("id", support::read_string));
  TW_ASSIGN_OR_RETURN(terminal.name, record.required("name", support::read_string));
  TW_ASSIGN_OR_RETURN(terminal.cwd, record.required("cwd", support::read_string));
  // An absent key and a null both leave the optional empty. A parent that is present but faulty
  // fails the terminal and does not count as absent.
  TW_ASSIGN_OR_RETURN(terminal.parent, record.optional("parent", read_parent));
  TW_ASSIGN_OR_RETURN(terminal.pid, record.optional("pid", support::read_unsigned<std::uint32_t>));
  TW_ASSIGN_OR_RETURN(terminal.tty, record.optional("tty", support::read_string));
  return terminal;
}

JsonResult<std::vector<Terminal>> read_terminals(const Json& value, const std::string& path) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<Terminal> terminals;
  terminals.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The index joins the path, so a fault in the third terminal is reported under [2]. It ends
    // the read at once, and the terminals read before it are discarded.
    TW_ASSIGN_OR_RETURN(auto terminal,
                        read_terminal(value[i], path + "[" + std::to_string(i) + "]"));
    terminals.push_back(std::move(terminal));
  }
  return terminals;
}

// Reads 64 bits first, so that a value outside the range can still be seen and named in the error.
// 2147483648 is refused here, while the cast alone would turn it into -2147483648.
JsonResult<std::int32_t> read_i32(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::int64_t n, support::read_i64(value, path));
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return support::unexpected(JsonError{
        "invalid value: integer `" + std::to_string(n) + "`, expected a 32-bit integer", path});
  }
  return static_cast<std::int32_t>(n);
}

// An empty optional becomes null, which the optional fields accept as absent when the text is read
// back.
Json optional_json(const auto& value) { return value.has_value() ? Json(*value) : Json(nullptr); }

}  // namespace

JsonResult<Inventory> read_inventory(std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(Json document, support::parse_json(bytes));
  TW_ASSIGN_OR_RETURN(auto record, RecordReader::open(document, "$", strict_shape(kInventoryKeys)));
  Inventory inventory;
  TW_ASSIGN_OR_RETURN(inventory.pid, record.required("pid", support::read_unsigned<std::uint32_t>));
  TW_ASSIGN_OR_RETURN(inventory.start, record.required("start", support::read_u64));
  TW_ASSIGN_OR_RETURN(inventory.version, record.required("version", support::read_string));
  TW_ASSIGN_OR_RETURN(inventory.build, record.required("build", support::read_string));
  TW_ASSIGN_OR_RETURN(inventory.native_api, record.required("native_api", support::read_bool));
  TW_ASSIGN_OR_RETURN(inventory.terminals, record.required("terminals", read_terminals));
  return inventory;
}

// The strict shapes also tell the two documents apart: {"error":-600} fails as an inventory, and
// an inventory fails here because its keys are not listed.
JsonResult<NativeError> read_native_error(std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(Json document, support::parse_json(bytes));
  TW_ASSIGN_OR_RETURN(auto record,
                      RecordReader::open(document, "$", strict_shape(kNativeErrorKeys)));
  NativeError error;
  TW_ASSIGN_OR_RETURN(error.error, record.required("error", read_i32));
  return error;
}

std::string write_inventory(const Inventory& inventory) {
  // Made an array from the start, so that an inventory without terminals writes [] and not null,
  // which the reader would refuse.
  Json terminals = Json::array();
  for (const Terminal& terminal : inventory.terminals) {
    Json parent = nullptr;
    if (terminal.parent) {
      const TerminalParent& p = *terminal.parent;
      parent = Json{{"windowId", p.window_id},       {"windowName", p.window_name},
                    {"windowIndex", p.window_index}, {"tabId", p.tab_id},
                    {"tabName", p.tab_name},         {"tabIndex", p.tab_index}};
    }
    terminals.push_back(Json{{"id", terminal.id},
                             {"name", terminal.name},
                             {"cwd", terminal.cwd},
                             {"parent", std::move(parent)},
                             {"pid", optional_json(terminal.pid)},
                             {"tty", optional_json(terminal.tty)}});
  }
  return support::to_compact_json(Json{{"pid", inventory.pid},
                                       {"start", inventory.start},
                                       {"version", inventory.version},
                                       {"build", inventory.build},
                                       {"native_api", inventory.native_api},
                                       {"terminals", std::move(terminals)}});
}

}  // namespace tarnwick::transports::ghostty
