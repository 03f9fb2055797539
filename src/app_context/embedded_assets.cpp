/*
 * Serves page files out of a table of Brotli-compressed entries. from_table checks the table and
 * builds an index from path to entry number; lookup turns a request into candidate paths and hands
 * each to exact, which finds the entry through the index and decompresses it. The index keys and
 * the returned paths and hashes are views into the table's data, so that data must outlive the
 * store.
 */
#include "src/app_context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// An empty file comes back as an empty string; nullopt is kept for failure. The decoder is freed
// on every return.
std::optional<std::string> decompressed(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  for (;;) {
    std::uint8_t buffer[64 * 1024];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Comes before the result is examined, because the final block arrives together with the
    // success result.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what was stored.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or a stream cut short (it needs input and there is none).
    return std::nullopt;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" that does not start two hexadecimal digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%", so a text ending in "%4" keeps it unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips both digits. Decoded output is not scanned again: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

support::Result<EmbeddedAssets, std::string> EmbeddedAssets::from_table(AssetTable table) {
  EmbeddedAssets store(table);
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    if (!store.index_.emplace(table.entries[i].path, i).second) {
      return support::unexpected("the asset table holds " + std::string(table.entries[i].path) +
                                 " twice");
    }
  }
  if (!store.index_.contains("/index.html")) {
    return support::unexpected(std::string("the asset table holds no /index.html"));
  }
  return store;
}

std::optional<std::string> EmbeddedAssets::exact(std::string_view path) const {
  const auto found = index_.find(path);
  if (found == index_.end()) return std::nullopt;
  return decompressed(table_.entries[found->second].brotli);
}

std::optional<ws::Asset> EmbeddedAssets::lookup(std::string_view url_path) const {
  // Cut before decoding, so an escaped "%3F" ends up as a "?" within the path and does not start a
  // query.
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decoded(url_path);
  if (path.empty()) path = "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  // For "/settings/" the path is now "settings": "/settings" is tried, then "/settings.html". The
  // content type follows the candidate that matched, not the request, so a fallback page is
  // labelled as HTML.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (auto bytes = exact(candidate)) {
      return ws::Asset{std::move(*bytes), ws::content_type_for(candidate)};
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> EmbeddedAssets::paths() const {
  std::vector<std::string_view> paths;
  for (const AssetEntry& entry : table_.entries) paths.push_back(entry.path);
  return paths;
}

std::span<const std::string_view> EmbeddedAssets::page_hashes(std::string_view page) const {
  for (const PageHashes& entry : table_.page_hashes) {
    if (entry.page == page) return entry.hashes;
  }
  return {};
}

}  // namespace tarnwick::app_context
