/*
 * Fetches an archive into one string through two callbacks that share the buffer, a flag for the
 * response head and a refusal text. The head callback decides whether the body is wanted, and the
 * piece callback appends while the total stays within the declared size. Once the exchange ends,
 * refusals are weighed first, then transport errors, then the exact length, and the signature is
 * verified last over the whole archive.
 */
#include "src/updater/bounded_download.hpp"

#include <charconv>
#include <limits>
#include <new>
#include <optional>

#include "src/updater/validate_manifest.hpp"
#include "src/updater/verify_signature.hpp"

namespace tarnwick::updater {
namespace {

// A Content-Length header's value as a count; none when it is not plain decimal digits.
std::optional<std::uint64_t> content_length(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a". A
  // number too large for 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Verified<std::string> bounded_download(const platform::HttpsClient& client, const std::string& url,
                                       std::uint64_t declared_size, std::string_view signature,
                                       std::string_view public_key, std::stop_token stop) {
  if (declared_size < 1 || declared_size > kMaxArchiveSize) {
    return rejected("Invalid updater size.");
  }

  // The size is within its range: one reservation up front, so that growing never copies
  // what was already read.
  std::string archive;
  try {
    archive.reserve(static_cast<std::size_t>(declared_size));
  } catch (const std::bad_alloc&) {
    return rejected("Cannot retain updater bytes.");
  }

  bool head_seen = false;
  std::optional<std::string_view> refusal;
  const platform::HttpsExchange exchange{
      [&](const platform::HttpsResponseHead& head) {
        head_seen = true;
        bool fits = head.status >= 200 && head.status <= 299;
        if (auto length = head.first("Content-Length")) {
          // An unreadable length is none, which never equals the declared size. Without the
          // header, the byte counts alone enforce it.
          fits = fits && content_length(*length) == declared_size;
        }
        if (!fits) refusal = "Updater response size or status mismatch.";
        return fits;
      },
      [&](std::string_view piece) {
        const std::uint64_t total = archive.size();
        // Tested first so that the sum below cannot wrap around.
        if (piece.size() > std::numeric_limits<std::uint64_t>::max() - total) {
          refusal = "Updater response is too large.";
          return false;
        }
        // Checked before the piece is kept: one byte more than declared ends the read.
        if (total + piece.size() > declared_size) {
          refusal = "Updater response exceeds declared size.";
          return false;
        }
        archive.append(piece);
        return true;
      }};
  const platform::HttpsRequest request{"GET", url, {{"Accept", "application/octet-stream"}}, {}};
  auto answer = client.send(request, exchange, std::move(stop));
  // The callbacks' own reason goes first, as it is more exact than a general failure of the
  // exchange.
  if (refusal) return rejected(*refusal);
  if (!answer) {
    return rejected(head_seen ? "Updater stream failed." : "Updater download failed.");
  }
  if (archive.size() != declared_size) return rejected("Updater response is truncated.");
  if (auto verified = verify_signature(archive, signature, public_key); !verified) {
    return rejected(verified.error());
  }
  return archive;
}

}  // namespace tarnwick::updater
