/*
 * Wraps PCRE2 for searching, counting and replacing in UTF-8 text. Compiling yields the only state
 * that calls share; each search creates its own match data, which is what lets const methods run
 * side by side. Errors while matching are not reported: they read as no match, or as unchanged
 * text.
 */
#include "src/agents/screen/compiled_pattern.hpp"

// Must come before pcre2.h: it maps plain names such as pcre2_compile to the 8-bit functions,
// whose code type the header declares.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <array>

namespace tarnwick::agents {
namespace {

// The match data of one search, freed with it.
class MatchData {
 public:
  // Sized from the pattern, so the offsets of all its groups fit.
  explicit MatchData(const pcre2_code* code)
      : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data_); }
  // A copy would free the same data twice.
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;
};

PCRE2_SPTR subject_of(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

}  // namespace

void CompiledPattern::Release::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

support::Result<CompiledPattern, std::string> CompiledPattern::compile(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // Makes (?m) anchors break at a line feed alone, whatever default the library was built with.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Without PCRE2_UTF, an escape such as \x{276F} would be too large for an 8-bit unit and the
  // pattern would not compile.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error, message.data(), message.size());
    return support::unexpected(
        fmt::format("{} at offset {}", reinterpret_cast<const char*>(message.data()), offset));
  }
  // Matching without the just-in-time compiler gives the same results, only slower.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return CompiledPattern(code);
}

bool CompiledPattern::matches(std::string_view text) const {
  MatchData data(code_.get());
  // Negative results cover both no match and errors such as invalid UTF-8.
  return pcre2_match(code_.get(), subject_of(text), text.size(), 0, 0, data.get(), nullptr) >= 0;
}

// For "a*" on "baa" the count is 3: an empty match at 0, "aa" from 1 to 3 and an empty match at 3.
std::size_t CompiledPattern::count_matches(std::string_view text) const {
  MatchData data(code_.get());
  std::size_t count = 0;
  PCRE2_SIZE offset = 0;
  // The text is checked for valid UTF-8 once, by the first search.
  std::uint32_t options = 0;
  while (offset <= text.size()) {
    int found = pcre2_match(code_.get(), subject_of(text), text.size(), offset, options, data.get(),
                            nullptr);
    if (found < 0) break;
    ++count;
    const PCRE2_SIZE* bounds = pcre2_get_ovector_pointer(data.get());
    options = PCRE2_NO_UTF_CHECK;
    if (bounds[1] > bounds[0]) {
      offset = bounds[1];
      continue;
    }
    // An empty match: the next one must not be empty at the same place, as when
    // replacing every match.
    if (bounds[1] == text.size()) break;
    // Tries for a non-empty match at this very place: "|a" on "a" first matches empty at 0, then
    // "a" here.
    int again = pcre2_match(code_.get(), subject_of(text), text.size(), bounds[1],
                            options | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, data.get(), nullptr);
    if (again >= 0) {
      ++count;
      offset = pcre2_get_ovector_pointer(data.get())[1];
      continue;
    }
    // Step over one whole character.
    offset = bounds[1] + 1;
    // Continuation bytes have the form 10xxxxxx. With the UTF-8 check off, a search must not start
    // inside a character.
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
      ++offset;
    }
  }
  return count;
}

std::string CompiledPattern::replace_all(std::string_view text,
                                         std::string_view replacement) const {
  std::string out(text.size() + text.size() / 2 + 64, '\0');
  for (;;) {
    // Set anew each round, as the call overwrites it. The second round has the exact size, so it
    // does not run short again.
    PCRE2_SIZE length = out.size();
    int replaced =
        pcre2_substitute(code_.get(), subject_of(text), text.size(), 0,
                         PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
                         nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                         replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (replaced == PCRE2_ERROR_NOMEMORY) {
      // `length` is now the size the result needs, its terminating zero included.
      out.resize(length);
      continue;
    }
    // The caller cannot tell an error from a text without matches.
    if (replaced < 0) return std::string(text);
    out.resize(length);
    return out;
  }
}

}  // namespace tarnwick::agents
