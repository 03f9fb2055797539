#pragma once
// A document kind of the data directory: its file name, its default document, how an
// older stored version is brought forward, and how its keys are read and written. The
// "schemaVersion" envelope around those keys is the loader's and the writer's business.
//
//   struct ExampleFile {
//     using Document = Example;
//     static constexpr std::string_view kFileName = "example.json";
//     static Example default_document();
//     static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
//                                                                 support::Json value);
//     static support::JsonResult<Example> read_body(const support::Json& body);
//     static support::Json write_body(const Example& document);  // an object
//     // Optional; refusing is the default.
//     static constexpr support::DuplicateKeys kDuplicateKeys = support::DuplicateKeys::LastWins;
//     // Optional; kDefaultMaxDocumentBytes is the default.
//     static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
//     // Optional; Pretty is the default.
//     static constexpr DocumentLayout kLayout = DocumentLayout::Compact;
//   };

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/persistence/storage_error.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

// The schema version every document kind reads and writes in this version.
inline constexpr std::uint32_t kSupportedSchemaVersion = 1;

template <typename K>
concept DomainFile = requires(const typename K::Document& document, const support::Json& body,
                              std::uint32_t found, support::Json value) {
  { K::kFileName } -> std::convertible_to<std::string_view>;
  { K::default_document() } -> std::same_as<typename K::Document>;
  {
    K::migrate(found, std::move(value))
    } -> std::same_as<support::Result<support::Json, StorageError>>;
  { K::read_body(body) } -> std::same_as<support::JsonResult<typename K::Document>>;
  { K::write_body(document) } -> std::same_as<support::Json>;
};

// What a key given twice in one object of the kind's file means: by default the file
// cannot be read; a kind may declare `kDuplicateKeys` to let the last value win.
template <typename K>
constexpr support::DuplicateKeys duplicate_keys_of() {
  if constexpr (requires { K::kDuplicateKeys; }) {
    return K::kDuplicateKeys;
  } else {
    return support::DuplicateKeys::Refuse;
  }
}

// The largest file of a kind that is read: a larger file is set aside as unreadable
// instead of being read whole into memory, and the writer refuses to write a larger one,
// so that nothing this program writes is set aside when it is read back. A kind whose
// documents are bounded more tightly, or less, declares `kMaxBytes`.
inline constexpr std::size_t kDefaultMaxDocumentBytes = 16 * 1024 * 1024;

template <typename K>
constexpr std::size_t max_bytes_of() {
  if constexpr (requires { K::kMaxBytes; }) {
    return K::kMaxBytes;
  } else {
    return kDefaultMaxDocumentBytes;
  }
}

// How a kind's file is laid out: indented by two spaces for people to read, or on one
// line, for the kinds whose documents can grow large (the indentation alone adds a third
// to a capture index).
enum class DocumentLayout { Pretty, Compact };

template <typename K>
constexpr DocumentLayout layout_of() {
  if constexpr (requires { K::kLayout; }) {
    return K::kLayout;
  } else {
    return DocumentLayout::Pretty;
  }
}

// The migration of every kind without an older stored form: the supported version passes
// unchanged, any other is UnsupportedVersion.
support::Result<support::Json, StorageError> migrate_current_only(std::string_view file_name,
                                                                  std::uint32_t found,
                                                                  support::Json value);

}  // namespace tarnwick::persistence
