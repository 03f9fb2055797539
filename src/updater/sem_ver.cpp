/*
 * Parses version texts and orders them. `parse` peels off the build part, then the pre-release,
 * then reads the three numbers; `operator<=>` compares numbers first, then pre-release, then
 * build. Numbers stay digit strings throughout, so no length of number can overflow. Unlike SemVer
 * precedence, build metadata takes part in the order.
 */
#include "src/updater/sem_ver.hpp"

#include <algorithm>

namespace tarnwick::updater {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A decimal number as SemVer writes it: "0", or digits without a leading zero.
bool is_number(std::string_view text) {
  return all_digits(text) && (text.size() == 1 || text.front() != '0');
}

// An empty identifier fails the whole list, so "", "a..b" and "a." are refused. With
// `numbers_strict`, "01" is refused too, while "01a" passes because it isn't all digits.
std::optional<std::vector<std::string>> split_identifiers(std::string_view text,
                                                          bool numbers_strict) {
  std::vector<std::string> identifiers;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view item = text.substr(0, dot);
    if (!is_identifier(item) || (numbers_strict && all_digits(item) && !is_number(item))) {
      return std::nullopt;
    }
    identifiers.emplace_back(item);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

// Two digit texts by value, whatever their leading zeros.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  // For all zeros the search gives `npos`, and `min` then strips the whole text, so "000" equals
  // "0". Without leading zeros the longer number is larger ("10" over "9"), and equal lengths
  // compare as text.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a), b_number = all_digits(b);
  if (a_number && b_number) return compare_numbers(a, b);
  // Numbers rank below names: "99" comes before "alpha".
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Equal values still need an order: "1" < "01" < "2".
std::strong_ordering compare_build_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a), b_number = all_digits(b);
  if (a_number && b_number) {
    if (auto by_value = compare_numbers(a, b); by_value != 0) return by_value;
    return a.size() <=> b.size();  // more leading zeros rank above
  }
  return compare_pre_release_identifiers(a, b);
}

template <typename Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Compare compare) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto order = compare(a[i], b[i]); order != 0) return order;
  }
  // When one list is a prefix of the other, the shorter ranks lower: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  // The plus must be found first, since build identifiers may contain hyphens: "1.0.0+a-b" has no
  // pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = split_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build_ = std::move(*build);
    text = text.substr(0, plus);
  }
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    auto pre_release = split_identifiers(text.substr(minus + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release_ = std::move(*pre_release);
    text = text.substr(0, minus);
  }
  std::string* const parts[] = {&version.major_, &version.minor_, &version.patch_};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !is_number(text.substr(0, dot))) return std::nullopt;
    *parts[i] = std::string(text.substr(0, dot));
    // After the last part `dot + 1` is past the end, hence the `min`.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  for (auto [a, b] : {std::pair{&major_, &other.major_}, std::pair{&minor_, &other.minor_},
                      std::pair{&patch_, &other.patch_}}) {
    if (auto order = compare_numbers(*a, *b); order != 0) return order;
  }
  // A release ranks above its pre-releases, 1.0.0 over 1.0.0-rc; `compare_lists` alone would put
  // the empty list first.
  if (pre_release_.empty() != other.pre_release_.empty()) {
    return pre_release_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto order = compare_lists(pre_release_, other.pre_release_, compare_pre_release_identifiers);
      order != 0) {
    return order;
  }
  return compare_lists(build_, other.build_, compare_build_identifiers);
}

}  // namespace tarnwick::updater
