#include "src/persistence/versioned_document.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "support/fatal.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::persistence {

std::string_view corruption_kind_name(CorruptionKind kind) {
  switch (kind) {
    case CorruptionKind::Empty:
      return "Empty";
    case CorruptionKind::MalformedJson:
      return "MalformedJson";
    case CorruptionKind::MissingSchemaVersion:
      return "MissingSchemaVersion";
    case CorruptionKind::UnsupportedSchemaVersion:
      return "UnsupportedSchemaVersion";
    case CorruptionKind::UnreadableBody:
      return "UnreadableBody";
    case CorruptionKind::TooLarge:
      return "TooLarge";
  }
  support::fatal("a corruption kind outside its enumeration");
}

std::string LoadStatus::debug() const {
  switch (kind) {
    case Kind::FirstRun:
      return "FirstRun";
    case Kind::Loaded:
      return "Loaded";
    case Kind::MigratedForward:
      return fmt::format("MigratedForward {{ from: {} }}", from);
    case Kind::RecoveredFromNewerVersion:
      return fmt::format("RecoveredFromNewerVersion {{ found: {}, supported: {} }}", found,
                         supported);
    case Kind::RecoveredFromCorruption:
      return fmt::format("RecoveredFromCorruption {{ kind: {} }}",
                         corruption_kind_name(corruption));
  }
  support::fatal("a load status outside its enumeration");
}

core::StorageRecovery RecoveryNotice::to_storage_recovery() const {
  core::StorageRecovery recovery;
  recovery.file_name = file_name;
  recovery.backup = backup.inner.string();
  switch (status.kind) {
    case LoadStatus::Kind::RecoveredFromNewerVersion:
      recovery.kind = core::StorageRecovery::Kind::NewerVersion;
      return recovery;
    case LoadStatus::Kind::RecoveredFromCorruption:
      recovery.kind = core::StorageRecovery::Kind::Corruption;
      if (status.corruption == CorruptionKind::TooLarge) recovery.larger_than = max_bytes;
      return recovery;
    default:
      support::fatal(
          "internal error: entered unreachable code: a recovery notice is only ever built for a "
          "recovery status");
  }
}

namespace read::detail {
namespace {

using support::Json;

// The first look at a document's text: is it one well-formed JSON value, and does it
// carry one usable "schemaVersion" (a top-level object member, or the first element of a
// top-level array)? Every other value is passed over unread. A problem with the data is
// noted but the whole text is still checked, so that a syntax error anywhere wins. A key
// given twice in any other object is noted apart: the document's keys cannot be read.
class VersionProbe final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::uint32_t> version;
  bool data_problem = false;
  bool duplicate_key = false;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t n) override { return scalar(n); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t&) override { return scalar(std::nullopt); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    object_keys_.emplace_back();
    return open(Top::Object);
  }
  bool start_array(std::size_t) override { return open(Top::Array); }
  bool end_object() override {
    object_keys_.pop_back();
    return close();
  }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (!object_keys_.back().insert(k).second && !(depth_ == 1 && k == "schemaVersion")) {
      duplicate_key = true;
    }
    if (depth_ == 1 && top_ == Top::Object && k == "schemaVersion") {
      if (++version_keys_ > 1) data_problem = true;
      expecting_version_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  void finish() {
    if (!version) data_problem = true;
  }

 private:
  enum class Top { None, Object, Array };

  // Called for every value before it is entered; `unsigned_value` holds a non-negative
  // integer that fits 64 bits.
  bool value(std::optional<std::uint64_t> unsigned_value, bool is_container) {
    if (depth_ == 0) {
      if (!is_container) data_problem = true;
      return true;
    }
    if (depth_ != 1) return true;
    bool is_version = false;
    if (top_ == Top::Object && expecting_version_) {
      is_version = true;
      expecting_version_ = false;
    } else if (top_ == Top::Array && top_elements_++ == 0) {
      is_version = true;
    }
    if (!is_version || data_problem) return true;
    if (unsigned_value && *unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
      if (!version) version = static_cast<std::uint32_t>(*unsigned_value);
    } else {
      data_problem = true;
    }
    return true;
  }

  bool scalar(std::optional<std::uint64_t> unsigned_value) { return value(unsigned_value, false); }

  bool open(Top kind) {
    value(std::nullopt, true);
    if (depth_ == 0) top_ = kind;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  Top top_ = Top::None;
  std::size_t depth_ = 0;
  std::size_t top_elements_ = 0;
  int version_keys_ = 0;
  bool expecting_version_ = false;
  std::vector<std::unordered_set<std::string>> object_keys_;  // one set per open object
};

bool is_blank(std::string_view bytes) {
  for (char c : bytes) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  }
  return true;
}

// The whole file when it has at most `max_bytes`, or "absent" or "too large", or the
// read error.
support::Result<DocumentBytes, std::error_code> read_file(int folder, const std::string& name,
                                                          std::size_t max_bytes) {
  // Without O_NONBLOCK a FIFO at the document's name would hold the start-up forever, and
  // a device (a link to /dev/zero) would be read without end: only a regular file is read.
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return DocumentBytes{};
    return support::unexpected(std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::error_code ec(errno, std::generic_category());
    ::close(fd);
    return support::unexpected(ec);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return support::unexpected(S_ISDIR(info.st_mode)
                                   ? std::make_error_code(std::errc::is_a_directory)
                                   : std::make_error_code(std::errc::not_supported));
  }
  DocumentBytes file{DocumentBytes::State::Read, {}};
  // The size may grow while the file is read: the bytes read decide, the size only spares
  // reading a file that is already too large.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return DocumentBytes{DocumentBytes::State::TooLarge, {}};
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return support::unexpected(ec);
    }
    file.bytes.append(buffer, static_cast<std::size_t>(n));
    if (file.bytes.size() > max_bytes) {
      ::close(fd);
      return DocumentBytes{DocumentBytes::State::TooLarge, {}};
    }
  }
  ::close(fd);
  return file;
}

Examined recovery(LoadStatus status) {
  Examined examined;
  examined.recovery = status;
  return examined;
}

Examined corrupt(CorruptionKind kind) {
  return recovery(LoadStatus::recovered_from_corruption(kind));
}

}  // namespace

support::Result<DocumentBytes, StorageError> read_document_file(const DomainDir& dir,
                                                                std::string_view file_name,
                                                                std::size_t max_bytes) {
  auto file = read_file(dir.folder(), std::string(file_name), max_bytes);
  if (!file)
    return support::unexpected(StorageError::file(file_name, StorageOperation::Read, file.error()));
  return std::move(file).value();
}

support::Result<Examined, StorageError> examine(std::string_view bytes, Migrate migrate,
                                                support::DuplicateKeys duplicates) {
  if (is_blank(bytes)) return corrupt(CorruptionKind::Empty);

  VersionProbe probe;
  bool well_formed = false;
  try {
    well_formed = Json::sax_parse(bytes, &probe, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    well_formed = false;
  }
  if (!well_formed) return corrupt(CorruptionKind::MalformedJson);
  probe.finish();
  if (probe.data_problem) return corrupt(CorruptionKind::MissingSchemaVersion);
  std::uint32_t found = *probe.version;
  if (found > kSupportedSchemaVersion) {
    return recovery(LoadStatus::recovered_from_newer_version(found, kSupportedSchemaVersion));
  }

  // The strict reader refuses a key given twice, so such a body can never be read,
  // unless the kind lets the last value win.
  if (probe.duplicate_key && duplicates == support::DuplicateKeys::Refuse) {
    return corrupt(CorruptionKind::UnreadableBody);
  }

  auto value = support::parse_json(bytes, duplicates);
  if (!value) return corrupt(CorruptionKind::MalformedJson);

  auto migrated = migrate(found, std::move(value).value());
  if (!migrated) {
    if (migrated.error().kind == StorageError::Kind::UnsupportedVersion) {
      return corrupt(CorruptionKind::UnsupportedSchemaVersion);
    }
    return support::unexpected(std::move(migrated).error());
  }
  Examined examined;
  examined.found = found;
  examined.body = std::move(migrated).value();
  if (examined.body.is_object()) examined.body.erase("schemaVersion");
  return examined;
}

}  // namespace read::detail

}  // namespace tarnwick::persistence
