#pragma once
// The answer to an edit of the bundle of the Drop in flight: applied, or which check
// stopped it, so the page can read the snapshot again and offer the edit anew.

#include <variant>

#include "core/model/context_bundles/context_bundle.hpp"

namespace tarnwick::core {

struct ContextBundleEditResult {
  // The change was made and published.
  struct Applied {
    bool operator==(const Applied&) const = default;
  };
  struct NoDropInFlight {
    bool operator==(const NoDropInFlight&) const = default;
  };
  // The edit was made for another Drop than the one in flight.
  struct DropMismatch {
    bool operator==(const DropMismatch&) const = default;
  };
  // The bundle no longer has the order the page showed.
  struct OrderChanged {
    bool operator==(const OrderChanged&) const = default;
  };
  // A target was chosen: the bundle may no longer change.
  struct NotEditable {
    bool operator==(const NotEditable&) const = default;
  };
  // The bundle itself refused the edit.
  struct Refused {
    ContextBundleEditError error;
    bool operator==(const Refused&) const = default;
  };

  std::variant<Applied, NoDropInFlight, DropMismatch, OrderChanged, NotEditable, Refused> value;

  bool operator==(const ContextBundleEditResult&) const = default;
};

}  // namespace tarnwick::core
