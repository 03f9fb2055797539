/*
 * Turns the text of a minisign key or signature file into plain values. Both parsers split the
 * text with `minisign_lines`, check the line count and comment prefixes, and decode the packet
 * line with `decode_packet`; the first mismatch yields `nullopt`. No signature is verified here.
 */
#include "src/updater/minisign_files.hpp"

#include <algorithm>
#include <cstring>

#include "src/updater/base64.hpp"

namespace tarnwick::updater {

namespace {

constexpr std::string_view kUntrustedComment = "untrusted comment: ";
constexpr std::string_view kTrustedComment = "trusted comment: ";

// The algorithm, the key identifier and then `N` bytes, decoded from one Base64 line.
template <std::size_t N>
struct Packet {
  std::string algorithm;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, N> body{};
};

template <std::size_t N>
std::optional<Packet<N>> decode_packet(std::string_view line) {
  auto bytes = decode_base64(line);
  // The exact size, 42 bytes for a key and 74 for a signature, keeps the copies below in bounds.
  if (!bytes || bytes->size() != 2 + 8 + N) return std::nullopt;
  Packet<N> packet;
  packet.algorithm = bytes->substr(0, 2);
  std::memcpy(packet.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(packet.body.data(), bytes->data() + 10, N);
  return packet;
}

}  // namespace

// The views point into `text`, which must outlive them. A final line feed adds no empty line:
// "a\n" gives one line, "a\n\n" gives two.
std::vector<std::string_view> minisign_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the carriage return stays: "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = minisign_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedComment)) return std::nullopt;
  auto packet = decode_packet<32>(lines[1]);
  if (!packet || packet->algorithm != "Ed") return std::nullopt;
  return MinisignPublicKey{packet->key_id, packet->body};
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = minisign_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedComment) ||
      !lines[2].starts_with(kTrustedComment)) {
    return std::nullopt;
  }
  auto packet = decode_packet<64>(lines[1]);
  if (!packet || (packet->algorithm != "Ed" && packet->algorithm != "ED")) return std::nullopt;
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::nullopt;
  MinisignSignature signature;
  // Only the case of the second letter tells the two kinds apart, so the comparison must stay
  // case-sensitive.
  signature.prehashed = packet->algorithm == "ED";
  signature.key_id = packet->key_id;
  signature.signature = packet->body;
  signature.trusted_comment = std::string(lines[2].substr(kTrustedComment.size()));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

}  // namespace tarnwick::updater
