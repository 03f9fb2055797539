/*
 * Turns a discovery error into text by visiting its variant with one overload per alternative, so
 * a new alternative does not compile until it gets a text.
 */
#include "src/screenshot_discovery/discovery_error.hpp"

#include <fmt/format.h>

namespace tarnwick::screenshot_discovery {
namespace {

struct DiscoveryErrorText {
  std::string operator()(const DiscoveryError::SpawnFailed& error) const {
    return fmt::format("SpawnFailed({})", std::make_error_code(error.kind).message());
  }
  std::string operator()(const DiscoveryError::TimedOut&) const { return "TimedOut"; }
  std::string operator()(const DiscoveryError::Failed& error) const {
    const std::string code = error.code ? std::to_string(*error.code) : "none";
    // Doubled braces print as single ones: Failed { code: 2, detail: "x" }. The detail is inserted
    // as it is, without escaping.
    return fmt::format("Failed {{ code: {}, detail: \"{}\" }}", code, error.detail);
  }
  std::string operator()(const DiscoveryError::WaitFailed&) const { return "WaitFailed"; }
  std::string operator()(const DiscoveryError::NoPicturesFolder&) const {
    return "NoPicturesFolder";
  }
};

}  // namespace

std::string DiscoveryError::message() const { return std::visit(DiscoveryErrorText{}, value); }

}  // namespace tarnwick::screenshot_discovery
