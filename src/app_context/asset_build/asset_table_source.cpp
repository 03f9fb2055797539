/*
 * Builds the text of the generated translation unit in one pass over the files: each is compressed
 * and written as a numbered constant. Table entries and script hashes gather in strings of their
 * own meanwhile, so that the constants come out before the table that refers to them. The first
 * failed compression ends the work with an error, and no partial source is returned.
 */
#include "src/app_context/asset_build/asset_table_source.hpp"

#include <fmt/format.h>

#include "src/app_context/asset_build/brotli_compress.hpp"
#include "src/app_context/asset_build/script_hash.hpp"

namespace tarnwick::app_context {
namespace {

// Bytes of a file per source line, so that the generated file stays readable in a diff.
constexpr std::size_t kBytesPerLine = 64;

std::string literal(std::string_view bytes) {
  if (bytes.empty()) return "\"\"";
  std::string out;
  // Adjacent literals join into one, so 130 bytes become three pieces of 64, 64 and 2.
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    out += "\n    \"" + string_literal_body(bytes.substr(at, kBytesPerLine)) + "\"";
  }
  return out;
}

}  // namespace

std::string string_literal_body(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Plain char may be signed; a byte from 0x80 up would then be negative and come out as a wrong
    // octal number.
    const auto byte = static_cast<unsigned char>(c);
    // '?' is escaped too, so that no two of them start a trigraph in older dialects.
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
    } else {
      out += fmt::format("\\{:03o}", byte);
    }
  }
  return out;
}

support::Result<std::string, std::string> asset_table_source(const std::vector<PageFile>& files,
                                                             const std::string& function) {
  std::string source =
      "// Generated from the page build by generate_page_assets; never edit by hand.\n"
      "#include <string_view>\n\n"
      "#include \"src/app_context/asset_table.hpp\"\n\n"
      "namespace tarnwick::app_context {\n"
      "namespace {\n\n"
      "using namespace std::string_view_literals;\n\n";
  std::string entries;
  std::string hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PageFile& file = files[i];
    auto compressed = brotli_compress(file.bytes);
    if (!compressed) return support::unexpected("Brotli failed to compress " + file.path);
    // The sv suffix takes the length from the literal, so zero bytes in the compressed data do not
    // cut it short.
    source += fmt::format(
        "// {} ({} bytes, {} compressed)\nconstexpr std::string_view kFile{} ={}sv;\n\n",
        string_literal_body(file.path), file.bytes.size(), compressed->size(), i,
        literal(*compressed));
    entries += fmt::format("    {{\"{}\"sv, kFile{}}},\n", string_literal_body(file.path), i);
    // The hash covers the file's own bytes, not the compressed ones.
    if (file.path.ends_with(".js")) hashes += "    \"" + script_hash(file.bytes) + "\"sv,\n";
  }
  if (entries.empty()) return support::unexpected("the page build holds no files");
  source += "constexpr AssetEntry kEntries[] = {\n" + entries + "};\n\n";
  // C++ has no arrays of length zero, so a build without scripts gets an empty span.
  if (hashes.empty()) {
    source += "constexpr std::span<const std::string_view> kScriptHashes;\n\n";
  } else {
    source += "constexpr std::string_view kScriptHashes[] = {\n" + hashes + "};\n\n";
  }
  source += "}  // namespace\n\n";
  source += fmt::format(
      "AssetTable {}() {{\n"
      "  // No page holds an inline script or style: the per-page list stays empty.\n"
      "  return AssetTable{{kEntries, kScriptHashes, {{}}}};\n"
      "}}\n\n"
      "}}  // namespace tarnwick::app_context\n",
      function);
  return source;
}

}  // namespace tarnwick::app_context
