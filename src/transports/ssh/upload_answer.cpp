/*
 * Checks the upload script's answer from the outside in: framing, encoding, the split into method
 * and path, then the path itself. A path is returned just when it ends where the caller's folder
 * and file name say it should.
 */
#include "src/transports/ssh/upload_answer.hpp"

#include "src/transports/ssh/framed_answer.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

std::optional<UploadAnswer> parse_upload(std::string_view output, std::string_view folder,
                                         std::string_view file_name) {
  const auto answer = framed_answer(output);
  if (!answer) return std::nullopt;
  output = *answer;
  if (!support::is_valid_utf8(output) || !output.ends_with('\n')) return std::nullopt;
  output.remove_suffix(1);
  auto split = output.find('\n');
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view method = output.substr(0, split);
  std::string_view path = output.substr(split + 1);
  if (method != "sha256" && method != "size_only") return std::nullopt;
  if (!path.starts_with('/')) return std::nullopt;
  // The path is everything after the first line feed, so a third line would show up here as a
  // control character. The cast matters where char is signed: UTF-8 bytes from 0x80 up would
  // otherwise be negative and count as below 0x20.
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;  // line feeds included
  }
  std::string tail =
      std::string(kStagingRootTail) + std::string(folder) + "/" + std::string(file_name);
  if (!path.ends_with(tail)) return std::nullopt;
  return UploadAnswer{std::string(path), method == "size_only"};
}

}  // namespace tarnwick::transports::ssh
