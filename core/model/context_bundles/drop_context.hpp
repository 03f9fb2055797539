#pragma once
// The values a Drop renders the text it types from. Cloned into the Drop when its target
// is chosen and kept so that an SSH Drop can be rendered again once its images are on
// the host. The rendering itself belongs to the drop machinery.

#include <optional>
#include <string>

namespace tarnwick::core {

struct DropContext {
  std::string image_path;       // the image paths in bundle order, one per line
  std::string user_note;        // may be empty
  std::string branch;           // template variable `branch`
  std::string repository_root;  // template variable `repositoryRoot`
  std::string timestamp;        // template variable `timestamp`
  // Path of the Drop's request file once one exists (absent or empty: none).
  std::optional<std::string> request_file;
  // Body of the prompt template chosen for this Drop (absent or blank: the built-in one).
  std::optional<std::string> template_body;

  bool operator==(const DropContext&) const = default;
};

}  // namespace tarnwick::core
