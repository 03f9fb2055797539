/*
 * Runs the three command-line tools through the injected runner and turns each finished run into
 * an answer. The query keeps its failures apart by visiting the run's outcome, while the two
 * probes have no error to return: an unsuccessful run becomes Unknown for the index state and the
 * Desktop fallback for the location. The methods change no members and do not depend on each
 * other, so they can be called in any order.
 */
#include "src/screenshot_discovery/spotlight_source.hpp"

#include "src/exec/first_line.hpp"
#include "src/screenshot_discovery/parse_records.hpp"
#include "support/text.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

// Holds the run by reference because the output sits beside the outcome, not in it; the run must
// outlive the visit.
struct QueryOutcome {
  const exec::Bounded& run;

  support::Result<std::vector<RawRecord>, DiscoveryError> operator()(
      const exec::Exited& exited) const {
    if (exited.success) return parse_records(run.stdout);
    return support::unexpected(
        DiscoveryError{DiscoveryError::Failed{exited.code, exec::first_line(run.stderr)}});
  }
  support::Result<std::vector<RawRecord>, DiscoveryError> operator()(const exec::TimedOut&) const {
    return support::unexpected(DiscoveryError{DiscoveryError::TimedOut{}});
  }
  support::Result<std::vector<RawRecord>, DiscoveryError> operator()(
      const exec::SpawnFailed& failed) const {
    return support::unexpected(DiscoveryError{DiscoveryError::SpawnFailed{failed.kind}});
  }
  support::Result<std::vector<RawRecord>, DiscoveryError> operator()(
      const exec::WaitFailed&) const {
    return support::unexpected(DiscoveryError{DiscoveryError::WaitFailed{}});
  }
};

}  // namespace

support::Result<std::vector<RawRecord>, DiscoveryError> SpotlightSource::query() const {
  const exec::Bounded run =
      runner_(settings_.mdfind,
              {"-0", "-attr", "kMDItemContentCreationDate", "kMDItemIsScreenCapture == 1"},
              std::nullopt, settings_.query_deadline);
  return std::visit(QueryOutcome{run}, run.outcome);
}

IndexState SpotlightSource::index_state() const {
  if (!settings_.home) return IndexState::Unknown;
  const exec::Bounded run =
      runner_(settings_.mdutil, {"-s", *settings_.home}, std::nullopt, settings_.probe_deadline);
  // A failed probe says nothing about indexing; reading it as "off" would send the user
  // after a setting that may well be on.
  if (!run.succeeded()) return IndexState::Unknown;
  return support::to_valid_utf8(run.stdout).find("Indexing enabled") != std::string::npos
             ? IndexState::Indexing
             : IndexState::NotIndexing;
}

std::optional<std::filesystem::path> SpotlightSource::screenshot_location() const {
  const exec::Bounded run =
      runner_(settings_.defaults, {"read", "com.apple.screencapture", "location"}, std::nullopt,
              settings_.probe_deadline);
  if (run.succeeded()) {
    const std::string text = support::to_valid_utf8(run.stdout);
    // A view into `text`, which has to stay a named variable for as long as `value` is read.
    const std::string_view value = support::trim_white_space(text);
    // With home /Users/ann, "~/Shots" becomes /Users/ann/Shots. Without a home it falls through to
    // the end and gives none; a bare "~" takes the other branch and is kept as written.
    if (value.starts_with("~/")) {
      if (settings_.home) return std::filesystem::path(*settings_.home) / value.substr(2);
    } else if (!value.empty()) {
      return std::filesystem::path(value);
    }
  }
  if (!settings_.home) return std::nullopt;
  return std::filesystem::path(*settings_.home) / "Desktop";
}

}  // namespace tarnwick::screenshot_discovery
