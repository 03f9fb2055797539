#pragma once
// The ordered captures one Drop delivers, each with its availability. A bundle is never
// empty and never holds the same capture twice; the Drop's removal edit also never
// takes out its last available item. Every operation that refuses leaves the bundle
// exactly as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

enum class ContextBundleAvailability {
  Available,
  UnknownCapture,    // the capture store has no record of the id
  MissingFile,       // the record exists but its file cannot be used
  ValidationFailed,  // the file failed the store's image checks
  // The file lies outside the store and did not answer in time: its disk or network
  // share may have stopped answering. It may be usable again once that answers.
  Unreachable,
};

inline constexpr std::array<std::string_view, 5> kContextBundleAvailabilityNames = {
    "available", "unknownCapture", "missingFile", "validationFailed", "unreachable"};

struct ContextBundleItem {
  std::string capture_id;  // "cap-" and lower-case hexadecimal
  ContextBundleAvailability availability = ContextBundleAvailability::Available;

  bool operator==(const ContextBundleItem&) const = default;

  static ContextBundleItem available(std::string capture_id);

  // {"captureId", "availability"}.
  support::Json to_json() const;
  static support::JsonResult<ContextBundleItem> from_json(const support::Json& value,
                                                          const std::string& path = "$");
};

// Why a bundle operation was refused; `text()` is what the user is shown.
struct ContextBundleEditError {
  enum class Kind { Empty, DuplicateCapture, NoAvailableItem, IndexOutOfRange, AlreadyInPosition };

  Kind kind = Kind::Empty;
  std::string capture_id;  // DuplicateCapture
  std::size_t index = 0;   // IndexOutOfRange, AlreadyInPosition (0-based)
  std::size_t count = 0;   // IndexOutOfRange

  bool operator==(const ContextBundleEditError&) const = default;

  std::string text() const;
};

class ContextBundle {
 public:
  // The items in the given order; refuses an empty list and repeated capture ids.
  // Availability is not looked at.
  static support::Result<ContextBundle, ContextBundleEditError> try_from_items(
      std::vector<ContextBundleItem> items);

  const std::vector<ContextBundleItem>& items() const { return items_; }
  bool operator==(const ContextBundle&) const = default;

  // Appends all of the items, in order, or none of them.
  support::Result<void, ContextBundleEditError> append_many(std::vector<ContextBundleItem> items);
  // Moves the item at `from` so that it ends at `to`; the others keep their order.
  support::Result<void, ContextBundleEditError> move_to(std::size_t from, std::size_t to);
  // Takes out the item at `index`, unless it is the only item or the only available one.
  support::Result<void, ContextBundleEditError> remove_at(std::size_t index);
  // Sets the availability of the capture's item; answers its 1-based position
  // (4294967295 beyond that range), or none when the bundle does not hold the capture.
  std::optional<std::uint32_t> set_availability(std::string_view capture_id,
                                                ContextBundleAvailability availability);

  // The 1-based position of the first item that is not available (4294967295 beyond
  // that range), or none when all are.
  std::optional<std::uint32_t> first_unavailable_ordinal() const;
  // The first available item's capture id, or the first item's when none is available.
  const std::string& representative_capture_id() const;
  std::vector<std::string> capture_ids() const;

  // {"items": [...]}.
  support::Json to_json() const;
  static support::JsonResult<ContextBundle> from_json(const support::Json& value,
                                                      const std::string& path = "$");

 private:
  explicit ContextBundle(std::vector<ContextBundleItem> items) : items_(std::move(items)) {}

  std::vector<ContextBundleItem> items_;
};

support::Json to_json(ContextBundleAvailability availability);
support::JsonResult<ContextBundleAvailability> read_context_bundle_availability(
    const support::Json& value, const std::string& path);

}  // namespace tarnwick::core
