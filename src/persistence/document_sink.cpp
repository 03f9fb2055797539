#include "src/persistence/document_sink.hpp"

#include "support/json_write.hpp"

namespace tarnwick::persistence {
namespace {

// Bytes gathered before they are handed to the file: few writes, and a small buffer.
constexpr std::size_t kPieceBytes = 256 * 1024;

}  // namespace

DocumentSink::DocumentSink(std::size_t max_bytes) : max_bytes_(max_bytes) {}

DocumentSink::DocumentSink(std::size_t max_bytes, FileSystemPort& fs, int fd)
    : max_bytes_(max_bytes), fs_(&fs), fd_(fd) {
  buffer_.reserve(kPieceBytes);
}

void DocumentSink::write(std::string_view bytes) {
  if (stopped()) return;
  if (bytes.size() > max_bytes_ - size_) {
    too_large_ = true;
    buffer_.clear();
    return;
  }
  size_ += bytes.size();
  if (fs_ == nullptr) {
    buffer_.append(bytes);
    return;
  }
  if (buffer_.size() + bytes.size() <= kPieceBytes) {
    buffer_.append(bytes);
    return;
  }
  flush();
  // A large piece goes on as it is, without a copy.
  if (bytes.size() >= kPieceBytes) {
    hand_on(bytes);
  } else {
    buffer_.append(bytes);
  }
}

void DocumentSink::write_json(const support::Json& value) {
  if (stopped()) return;
  write(support::to_compact_json(value));
}

void DocumentSink::flush() {
  if (fs_ == nullptr || buffer_.empty() || stopped()) return;
  hand_on(buffer_);
  buffer_.clear();
}

void DocumentSink::hand_on(std::string_view bytes) {
  if (std::error_code ec = fs_->write_all(fd_, bytes)) write_error_ = ec;
}

}  // namespace tarnwick::persistence
