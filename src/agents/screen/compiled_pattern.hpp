#pragma once
// One regular expression, compiled once, for the screen texts agent observation reads:
// UTF-8 with Unicode-aware \s, \d and \b, lines ending at a line feed. Immutable once
// built, so any number of threads may match with it at the same time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

struct pcre2_real_code_8;

namespace tarnwick::agents {

class CompiledPattern {
 public:
  // The compiled pattern, or the compiler's message and where in the pattern it stopped.
  static support::Result<CompiledPattern, std::string> compile(std::string_view pattern);

  // The texts below must be valid UTF-8; an invalid one matches nowhere.

  // Whether the pattern matches anywhere in `text`.
  bool matches(std::string_view text) const;
  // The number of matches in `text`, each search starting where the last match ended.
  std::size_t count_matches(std::string_view text) const;
  // `text` with every match replaced by `replacement`, in which "${1}" stands for the
  // text of group 1; `text` itself when there is no match.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Release {
    void operator()(pcre2_real_code_8* code) const;
  };
  explicit CompiledPattern(pcre2_real_code_8* code) : code_(code) {}

  std::unique_ptr<pcre2_real_code_8, Release> code_;
};

}  // namespace tarnwick::agents
