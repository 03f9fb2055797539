#pragma once
// The images of a Drop's context bundle resolved through the capture store into what
// the Drop renders its text from: every image's path in bundle order, one per line, and
// the first image's creation time. The first image that no longer resolves stops the
// walk, and the caller refuses the Drop whole. Blocking (each look takes the store's
// index lock, and a screenshot outside the store waits at most the look deadline);
// called from a command thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/context_bundles/drop_context.hpp"
#include "src/capture_store/capture_store.hpp"

namespace tarnwick::commands {

// The bundle item whose image no longer resolves.
struct BundleItemRefusal {
  std::string capture_id;
  std::uint64_t position = 0;  // 0-based, in bundle order
  capture_store::CaptureExportError error;
  // Never Available.
  core::ContextBundleAvailability kind = core::ContextBundleAvailability::ValidationFailed;

  // The 1-based position the core names the item by, 4294967295 beyond that range.
  std::uint32_t ordinal() const;
};

// How the bundle resolved.
struct CapturePathLookup {
  struct Resolved {};     // every capture id resolved
  struct Unavailable {};  // no capture store or no capture id: nothing was looked up
  std::variant<Resolved, Unavailable, BundleItemRefusal> outcome;

  const BundleItemRefusal* refusal() const { return std::get_if<BundleItemRefusal>(&outcome); }
};

struct ResolvedDropContext {
  // Branch and repository root empty; request file and template body absent.
  core::DropContext context;
  CapturePathLookup lookup;
};

// Resolves `capture_ids` in order with the store (none: nothing is resolved). The note
// is kept as sent.
ResolvedDropContext drop_context(const capture_store::CaptureStore* store,
                                 const std::vector<std::string>& capture_ids, std::string note);

}  // namespace tarnwick::commands
