/*
 * Decides how a host is named and which processes may count as one. An application's names come
 * from the system, with fixed texts as fallback, while a marker read from a command line maps to a
 * fixed pair of texts.
 */
#include "src/transports/detect_only/host.hpp"

#include "support/text.hpp"

namespace tarnwick::transports::detect_only {
namespace {

constexpr std::string_view kUnknownHostIdentifier = "unknown";
constexpr std::string_view kUnknownHostLabel = "Unknown terminal";
constexpr std::string_view kIterm2ServerMark = "/iTermServer-";

std::string text_or(const std::optional<std::string>& text, std::string_view otherwise) {
  // Trimming only decides whether the text is blank; text that passes is returned with its spaces.
  if (!text || support::trim_white_space(*text).empty()) return std::string(otherwise);
  return *text;
}

}  // namespace

Host Host::application(const AppIdentity& identity) {
  return Host{text_or(identity.bundle_identifier, kUnknownHostIdentifier),
              text_or(identity.localized_name, kUnknownHostLabel)};
}

Host Host::unknown() {
  return Host{std::string(kUnknownHostIdentifier), std::string(kUnknownHostLabel)};
}

bool accepts_application(const AppIdentity& identity) {
  // A path ending in "X.app" passes, while one nested below that bundle's Contents folder is
  // refused. A missing path or identifier refuses nothing.
  if (identity.bundle_path && identity.bundle_path->find(".app/Contents/") != std::string::npos) {
    return false;
  }
  return !(identity.bundle_identifier && identity.bundle_identifier->ends_with(".helper"));
}

Host Marker::host() const {
  switch (kind) {
    case Kind::Tmux:
      return Host{"tmux", "tmux"};
    case Kind::Iterm2Server:
      return Host{"com.googlecode.iterm2", "iTerm2"};
  }
  return Host::unknown();
}

std::optional<Marker> marker_of(std::string_view command) {
  // With no space, find gives npos and substr takes the whole command, so a bare "tmux" is handled
  // too.
  const std::string_view argv0 = command.substr(0, command.find(' '));
  const auto slash = argv0.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  if (base == "tmux") return Marker{Marker::Kind::Tmux};

  const auto at = command.find(kIterm2ServerMark);
  if (at == std::string_view::npos || !command.starts_with('/')) return std::nullopt;
  // A shell that merely names the server in its arguments is not the server.
  const std::string_view before = command.substr(0, at);
  // A lone space is allowed, because the server's path may hold one, as in "/My
  // Files/iTermServer-1". In "/bin/zsh -c /x/iTermServer-1" the text before the mark holds both "
  // -" and " /", so it is refused.
  if (before.find(" /") != std::string_view::npos || before.find(" -") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view after = command.substr(at + kIterm2ServerMark.size());
  after = after.substr(0, after.find(' '));
  // In "/x/iTermServer- arg" the cut at the first space leaves nothing, so the mark alone is not
  // enough.
  if (after.empty()) return std::nullopt;
  return Marker{Marker::Kind::Iterm2Server};
}

}  // namespace tarnwick::transports::detect_only
