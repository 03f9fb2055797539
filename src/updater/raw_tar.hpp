#pragma once
// Test helper: tar archives written header by header, including what no well-behaved
// writer makes (any type flag, a declared size without its data, a path twice, global
// extended headers), then gzip-compressed with zlib.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::updater {

class RawTar {
 public:
  // One header block in the ustar layout, then `data` padded to whole blocks. The size
  // field says `declared_size` (the data's own size when absent); sizes too large for
  // eleven octal digits are written base-256, as GNU tar does.
  RawTar& entry(std::string_view path, char type_flag, std::string_view data = "",
                unsigned mode = 0644, std::optional<std::uint64_t> declared_size = std::nullopt,
                std::string_view link_target = "") {
    header(path, type_flag, declared_size.value_or(data.size()), mode, link_target);
    blocks(data);
    return *this;
  }
  RawTar& file(std::string_view path, std::string_view data, unsigned mode = 0644) {
    return entry(path, '0', data, mode);
  }
  RawTar& directory(std::string_view path, unsigned mode = 0755) {
    return entry(path, '5', "", mode);
  }
  // A GNU long-name record: the path of the header after it, however long.
  RawTar& long_name(std::string_view path) {
    std::string data(path);
    data.push_back('\0');
    header("././@LongLink", 'L', data.size(), 0644, "");
    blocks(data);
    return *this;
  }
  // An extended header: type 'x' for the entry after it, 'g' for the whole archive.
  RawTar& extended(char type_flag,
                   const std::vector<std::pair<std::string, std::string>>& records) {
    std::string data;
    for (const auto& [key, value] : records) {
      std::string body = " " + key + "=" + value + "\n";
      // The length counts its own digits.
      std::size_t length = body.size() + 1;
      while (std::to_string(length).size() + body.size() != length) ++length;
      data += std::to_string(length) + body;
    }
    header(type_flag == 'g' ? "pax_global_header" : "PaxHeader/entry", type_flag, data.size(), 0644,
           "");
    blocks(data);
    return *this;
  }
  // The two all-zero blocks that end an archive.
  RawTar& end() {
    bytes_.append(1024, '\0');
    return *this;
  }

  const std::string& bytes() const { return bytes_; }
  std::string gzip() const { return gzip_bytes(bytes_); }

  static std::string gzip_bytes(std::string_view bytes) {
    z_stream stream{};
    // 16 above the window size asks for the gzip wrapper rather than zlib's own.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      ADD_FAILURE() << "deflateInit2";
      return {};
    }
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) ADD_FAILURE() << "deflate";
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

 private:
  void header(std::string_view path, char type_flag, std::uint64_t size, unsigned mode,
              std::string_view link_target) {
    std::string block(512, '\0');
    auto put = [&](std::size_t at, std::size_t width, std::string_view text) {
      block.replace(at, std::min(width, text.size()), text.substr(0, width));
    };
    auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
      std::string digits(width - 1, '0');
      for (std::size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = char('0' + (value & 7));
      put(at, width, digits);
    };
    put(0, 100, path);
    octal(100, 8, mode);
    octal(108, 8, 1000);
    octal(116, 8, 1000);
    if (size < (std::uint64_t{1} << 33)) {
      octal(124, 12, size);
    } else {
      block[124] = static_cast<char>(0x80);
      for (std::size_t i = 0; i < 8; ++i)
        block[135 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    octal(136, 12, 1'700'000'000);
    block[156] = type_flag;
    put(157, 100, link_target);
    put(257, 6, std::string_view("ustar\0", 6));
    put(263, 2, "00");
    put(148, 8, "        ");
    unsigned sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c);
    octal(148, 7, sum);
    bytes_ += block;
  }
  void blocks(std::string_view data) {
    bytes_ += data;
    bytes_.append((512 - data.size() % 512) % 512, '\0');
  }

  std::string bytes_;
};

}  // namespace tarnwick::updater
