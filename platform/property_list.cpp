/*
 * Turns the bytes of a property list into a PropertyListValue tree, or into an error text.
 * read_property_list picks the reader from the first bytes: libplist parses the binary and XML
 * forms, and TextFormReader, a recursive descent parser, takes everything else. The libplist route
 * builds a node tree first, which from_plist_node copies into the result before the nodes are
 * freed. The text route builds values directly, its methods sharing one position that moves
 * forward through the input. Both routes stop nesting at kMaxPropertyListDepth, and both keep the
 * last entry when a dictionary repeats a key.
 */
#include "platform/property_list.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace tarnwick::platform {
namespace {

using support::unexpected;
using Read = support::Result<PropertyListValue, std::string>;

// ---- XML and binary, through libplist ----

struct PlistFree {
  // Freeing the root frees the nodes below it, so only a root may be owned this way; the items
  // reached from it are borrowed.
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// libplist hands out malloc'ed copies of its strings.
std::string take_c_string(char* text) {
  // Takes ownership of the text and frees it here; null gives an empty string.
  std::string copy = text == nullptr ? std::string() : std::string(text);
  std::free(text);
  return copy;
}

// Copies a node and all below it, leaving the node with its owner. The root is depth 0 and each
// array or dictionary adds one, so the check bounds the recursion on hostile or broken nesting.
Read from_plist_node(plist_t node, int depth) {
  if (depth > kMaxPropertyListDepth)
    return unexpected(std::string("property list nested too deeply"));
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return PropertyListValue{flag != 0};
    }
    case PLIST_UINT: {
      std::uint64_t number = 0;
      plist_get_uint_val(node, &number);
      return PropertyListValue{number};
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return PropertyListValue{number};
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      return PropertyListValue{take_c_string(text)};
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0, micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      // Seconds and microseconds join into one fraction: 10 and 500000 give 10.5.
      return PropertyListValue{PropertyListDate{seconds + micros / 1e6}};
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      // Built from the length, not up to a terminator, because data may hold zero bytes.
      PropertyListData data{bytes == nullptr ? std::string() : std::string(bytes, length)};
      std::free(bytes);
      return PropertyListValue{std::move(data)};
    }
    case PLIST_ARRAY: {
      PropertyListArray items;
      const std::uint32_t size = plist_array_get_size(node);
      items.reserve(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        TW_ASSIGN_OR_RETURN(auto item, from_plist_node(plist_array_get_item(node, i), depth + 1));
        items.push_back(std::move(item));
      }
      return PropertyListValue{std::move(items)};
    }
    case PLIST_DICT: {
      PropertyListDictionary entries;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        // A null item marks the end of the dictionary. Freeing the key is harmless when it is
        // null.
        if (item == nullptr) {
          std::free(key);
          break;
        }
        // The key is a copy this loop must free, while the item still belongs to the dictionary.
        std::string name = take_c_string(key);
        auto value = from_plist_node(item, depth + 1);
        // Checked by hand, unlike the array case, because the iterator has to be freed before the
        // error goes out.
        if (!value) {
          std::free(iter);
          return value;
        }
        entries.insert_or_assign(std::move(name), std::move(value).value());
      }
      std::free(iter);
      return PropertyListValue{std::move(entries)};
    }
    default:
      // One such value, a UID for example, fails the whole document rather than being dropped
      // silently.
      return unexpected(std::string("property list holds a value of an unsupported kind"));
  }
}

Read read_with_libplist(std::string_view bytes, bool binary) {
  // libplist takes a 32-bit length. Without this check the cast below would wrap: 4294967301 bytes
  // would be passed on as 5.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return unexpected(std::string("property list too large"));
  }
  plist_t root = nullptr;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (binary) {
    plist_from_bin(bytes.data(), length, &root);
  } else {
    plist_from_xml(bytes.data(), length, &root);
  }
  if (root == nullptr) {
    return unexpected(
        std::string(binary ? "invalid binary property list" : "invalid XML property list"));
  }
  // Holds the tree until the copy is done, on the error path as well.
  PlistNode owner(root);
  return from_plist_node(root, 0);
}

// ---- The old text form, by a reader of our own ----

// Characters of an unquoted string (NeXTSTEP's set).
bool bare_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// The digit's value, or -1 for any other character; callers test the sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one code point in one to four bytes: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC. It does
// not look for surrogates, so the caller must refuse them first.
void append_utf8_scalar(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class TextFormReader {
 public:
  explicit TextFormReader(std::string_view text) : text_(text) {}

  Read document() {
    // Exactly one value makes a document, and a single bare word is enough. Empty or blank text
    // fails in value. The local hides the method of the same name, hence the call through this.
    TW_ASSIGN_OR_RETURN(auto value, this->value(0));
    TW_ASSIGN_OR_RETURN(bool more, skip_blank());
    if (more) return fail("text after the property list");
    return value;
  }

 private:
  // Reports the current position, so a method that fails should leave it at or just past the
  // trouble.
  Read fail(std::string_view why) const {
    return unexpected("invalid text property list at byte " + std::to_string(at_) + ": " +
                      std::string(why));
  }

  // Skips white space and comments; whether any text is left. An unclosed comment fails.
  support::Result<bool, std::string> skip_blank() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        // Comments are recognised only here, between tokens. Inside a bare string slashes are
        // ordinary characters, so a//b is one string.
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        const auto end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        const auto end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) {
          return unexpected("invalid text property list: unclosed comment");
        }
        at_ = end + 2;
      } else {
        return true;
      }
    }
    return false;
  }

  // Skips blanks, then lets the first character choose the form. On success the position is just
  // past the value, and blanks after it are left to the caller. This form has no numbers or dates
  // of its own: 12 comes out as the string "12".
  Read value(int depth) {
    if (depth > kMaxPropertyListDepth) return fail("nested too deeply");
    TW_ASSIGN_OR_RETURN(bool more, skip_blank());
    if (!more) return fail("a value is missing");
    const char c = text_[at_];
    if (c == '{') return dictionary(depth);
    if (c == '(') return array(depth);
    if (c == '<') return data();
    if (c == '"' || c == '\'') return quoted();
    if (bare_character(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && bare_character(text_[at_])) ++at_;
      return PropertyListValue{std::string(text_.substr(start, at_ - start))};
    }
    return fail("unexpected character");
  }

  Read dictionary(int depth) {
    ++at_;  // '{'
    PropertyListDictionary entries;
    for (;;) {
      TW_ASSIGN_OR_RETURN(bool more, skip_blank());
      if (!more) return fail("unclosed dictionary");
      if (text_[at_] == '}') {
        ++at_;
        return PropertyListValue{std::move(entries)};
      }
      // Keys go through the same reader as values, so they may be bare or quoted; another kind is
      // read whole and then refused.
      TW_ASSIGN_OR_RETURN(auto key, value(depth + 1));
      if (key.string() == nullptr) return fail("a dictionary key must be a string");
      TW_ASSIGN_OR_RETURN(more, skip_blank());
      if (!more || text_[at_] != '=') return fail("expected '='");
      ++at_;
      TW_ASSIGN_OR_RETURN(auto item, value(depth + 1));
      TW_ASSIGN_OR_RETURN(more, skip_blank());
      // The semicolon is required after the last entry too.
      if (!more || text_[at_] != ';') return fail("expected ';'");
      ++at_;
      // A repeated key replaces the earlier entry: {a=1; a=2;} leaves a as "2".
      entries.insert_or_assign(*key.string(), std::move(item));
    }
  }

  Read array(int depth) {
    ++at_;  // '('
    PropertyListArray items;
    for (;;) {
      TW_ASSIGN_OR_RETURN(bool more, skip_blank());
      if (!more) return fail("unclosed array");
      // Tested at the start of each round, which accepts both () and (a, b,). In (,) the comma
      // reaches value and fails there.
      if (text_[at_] == ')') {
        ++at_;
        return PropertyListValue{std::move(items)};
      }
      TW_ASSIGN_OR_RETURN(auto item, value(depth + 1));
      items.push_back(std::move(item));
      TW_ASSIGN_OR_RETURN(more, skip_blank());
      if (!more) return fail("unclosed array");
      if (text_[at_] == ',') {
        ++at_;  // a comma before ')' is allowed
      } else if (text_[at_] != ')') {
        return fail("expected ',' or ')'");
      }
    }
  }

  Read data() {
    ++at_;  // '<'
    std::string bytes;
    // The first digit of a byte waiting for its second, or -1 when none waits. Blanks do not reset
    // it, so <4 8> is the single byte 0x48.
    int high = -1;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '>') {
        if (high >= 0) return fail("odd number of hex digits");
        ++at_;
        return PropertyListValue{PropertyListData{std::move(bytes)}};
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      const int digit = hex_value(c);
      if (digit < 0) return fail("not a hex digit in data");
      if (high < 0) {
        high = digit;
      } else {
        bytes += static_cast<char>(high << 4 | digit);
        high = -1;
      }
    }
    return fail("unclosed data");
  }

  Read quoted() {
    // Only the same quote closes the string, so the other kind can stand inside it unescaped.
    const char quote = text_[at_++];
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == quote) return PropertyListValue{std::move(out)};
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as an unclosed string.
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'v':
          out += '\v';
          break;
        case 'U': {
          std::uint32_t scalar = 0;
          int digits = 0;
          // Takes one to four hex digits and stops early at anything else: \U00e9 gives 0xE9, and
          // \U41 before a space gives 'A'.
          for (; digits < 4 && at_ < text_.size() && hex_value(text_[at_]) >= 0; ++digits) {
            scalar = scalar << 4 | static_cast<std::uint32_t>(hex_value(text_[at_++]));
          }
          if (digits == 0) return fail("\\U without hex digits");
          // Surrogates have no UTF-8 form of their own, and pairs of them are not joined here.
          if (scalar >= 0xD800 && scalar <= 0xDFFF) return fail("\\U names a surrogate");
          append_utf8_scalar(out, scalar);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned octal = static_cast<unsigned>(e - '0');
            // Up to three octal digits, the first already read: \101 is 65, 'A'. Three digits can
            // reach 511, hence the check that follows; \400 is 256 and fails.
            for (int n = 1; n < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7';
                 ++n) {
              octal = octal * 8 + static_cast<unsigned>(text_[at_++] - '0');
            }
            if (octal > 0xFF) return fail("octal escape beyond one byte");
            out += static_cast<char>(octal);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    return fail("unclosed string");
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::string_view without_leading_blank(std::string_view bytes) {
  // The byte order mark can only come first, so it goes before the blanks.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const auto first = bytes.find_first_not_of(" \t\r\n");
  // All-blank input gives an empty view; substr would throw if handed npos.
  return first == std::string_view::npos ? std::string_view() : bytes.substr(first);
}

}  // namespace

// None both for a missing key and for a value that is not a string. The view refers to the text
// inside the dictionary, so it must not outlive that entry.
std::optional<std::string_view> dictionary_string(const PropertyListDictionary& dictionary,
                                                  std::string_view key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  const std::string* text = found->second.string();
  if (text == nullptr) return std::nullopt;
  return std::string_view(*text);
}

support::Result<PropertyListValue, std::string> read_property_list(std::string_view bytes) {
  // The binary mark must stand at the very first byte; no blanks are skipped for it.
  if (bytes.substr(0, 8) == "bplist00") return read_with_libplist(bytes, true);
  const std::string_view start = without_leading_blank(bytes);
  // Whole openings are compared, not just '<', because data in the text form starts with that
  // character too, as in <0fbd77>. The trimmed view serves only this choice.
  if (start.substr(0, 5) == "<?xml" || start.substr(0, 9) == "<!DOCTYPE" ||
      start.substr(0, 6) == "<plist") {
    return read_with_libplist(bytes, false);
  }
  // Unrecognised input of any kind ends up here, so its error speaks of a text property list.
  return TextFormReader(bytes).document();
}

}  // namespace tarnwick::platform
