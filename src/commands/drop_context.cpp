/*
 * Collects the paths in a local list and joins them into the context only after the last id has
 * resolved, so a failure part-way leaves no path in the result. The note is set before the first
 * early return, so it is kept whatever the outcome.
 */
#include "src/commands/drop_context.hpp"

#include <limits>

#include "support/text.hpp"

namespace tarnwick::commands {

std::uint32_t BundleItemRefusal::ordinal() const {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint32_t>::max();
  // Comparing in 64 bits before adding keeps both the sum and the cast from wrapping: 4294967294
  // gives 4294967295, and so does any larger position.
  return static_cast<std::uint32_t>(position >= kLast ? kLast : position + 1);
}

ResolvedDropContext drop_context(const capture_store::CaptureStore* store,
                                 const std::vector<std::string>& capture_ids, std::string note) {
  ResolvedDropContext resolved;
  resolved.context.user_note = std::move(note);
  if (store == nullptr || capture_ids.empty()) {
    resolved.lookup.outcome = CapturePathLookup::Unavailable{};
    return resolved;
  }
  std::vector<std::string> paths;
  for (std::size_t position = 0; position < capture_ids.size(); ++position) {
    const std::string& id = capture_ids[position];
    auto preview = store->prepare_preview(id);
    if (!preview) {
      // What resolved before the failure is not used: the Drop is refused whole.
      resolved.context.timestamp.clear();
      resolved.lookup.outcome =
          BundleItemRefusal{id, position, preview.error(), preview.error().availability()};
      return resolved;
    }
    // Must come before the push below: the list is empty only for the first image.
    if (paths.empty()) resolved.context.timestamp = preview->created_at;
    paths.push_back(support::to_valid_utf8(preview->capture.path.string()));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) resolved.context.image_path += '\n';
    resolved.context.image_path += paths[i];
  }
  resolved.lookup.outcome = CapturePathLookup::Resolved{};
  return resolved;
}

}  // namespace tarnwick::commands
