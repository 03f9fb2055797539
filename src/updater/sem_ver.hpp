#pragma once
// A semantic version (SemVer 2.0.0) as updates are ordered: precedence first, then build
// metadata as the tie-break, so that a rebuild of one version can still be told newer.
// A plain value, safe to copy between threads.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::updater {

class SemVer {
 public:
  // MAJOR.MINOR.PATCH without leading zeros, then optionally "-" and dot-separated
  // pre-release identifiers, then "+" and dot-separated build identifiers; nothing else
  // (no "v", no white space).
  static std::optional<SemVer> parse(std::string_view text);

  // Major, minor and patch numerically; a pre-release below its release; pre-releases by
  // SemVer precedence; then no build metadata below some, and build identifiers one by
  // one: all-digit below the others, all-digit by value and then more leading zeros
  // above, others in ASCII order, a list below any longer list it begins.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

 private:
  SemVer() = default;

  // Numbers stay digit texts, so that no version is too large to compare.
  std::string major_, minor_, patch_;
  std::vector<std::string> pre_release_;
  std::vector<std::string> build_;
};

}  // namespace tarnwick::updater
