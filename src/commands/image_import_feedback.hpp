#pragma once
// Test helper for the image import tests: what the HUD shows of the images a Drop was
// given, the arguments of an import_image_files call, and a folder of dropped files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/model/context_bundles/context_input.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::commands::testing {

// What the HUD shows of one item: its ordinal, label (or "null"), and "accepted" or the
// rejection's name.
struct Shown {
  std::uint32_t ordinal = 0;
  std::string label;
  std::string outcome;
  bool operator==(const Shown&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.ordinal << " " << s.label << " " << s.outcome;
  }
};

inline std::vector<Shown> shown_feedback(DropCommandDesk& desk) {
  std::vector<Shown> shown;
  const auto drop = desk.snapshot().active_drop;
  if (!drop || !drop->input_feedback) return shown;
  for (const auto& item : drop->input_feedback->items) {
    Shown one{item.ordinal, item.display_label ? item.display_label->text() : "null", "accepted"};
    if (const auto* no = std::get_if<core::ContextInputOutcome::Rejected>(&item.outcome.value)) {
      one.outcome = core::kContextInputRejectionNames[static_cast<std::size_t>(no->reason)];
    }
    shown.push_back(one);
  }
  return shown;
}

inline support::Json files_call(const std::string& drop_id,
                                const std::vector<std::string>& paths) {
  return support::Json::object({{"expectedDropId", drop_id}, {"paths", paths}});
}

// A folder of dropped files beside the desk's own.
struct DropFolder {
  support::TestFolder folder;
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder.path() / name, std::ios::binary) << bytes;
    return (folder.path() / name).native();
  }
  std::string path(const std::string& name) const { return (folder.path() / name).native(); }
};

}  // namespace tarnwick::commands::testing
