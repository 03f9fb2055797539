#pragma once
// File paths compared and split by their components: "a//b" and "a/b/" are "a/b",
// an inner "." is skipped, a leading "." and every ".." are kept.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::support {

// The components of a path. An absolute path starts with the component "/".
std::vector<std::string_view> path_components(std::string_view path);

// Two paths are equal when their components are.
bool paths_equal(std::string_view a, std::string_view b);

// Orders paths component by component, each component by its bytes: "a/b" comes before
// "a-c/d" (whose first component is longer), although "/" is a larger byte than "-".
std::strong_ordering compare_paths(std::string_view a, std::string_view b);

// The last component when it is a name: none for "/", "a/.." or "..";
// "a/." gives "a".
std::optional<std::string_view> path_file_name(std::string_view path);

// The path without its last component: "a/b" gives "a", "/a" gives "/", "a" gives ""
// and "/" gives none.
std::optional<std::string> path_parent(std::string_view path);

// Joins a path and a relative name with one "/"; an absolute `name` replaces `base`.
std::string path_join(std::string_view base, std::string_view name);

}  // namespace tarnwick::support
