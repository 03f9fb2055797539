#pragma once
// The application that hosts an agent seen in the process table, as the detect-only
// lane names it: an identifier (the socket's label) and a label (the session's title).
// What the system knows of a running application (AppIdentity), and what a command
// line says of the program it starts (Marker): a tmux client, an iTerm2 session server,
// or nothing.
//
// Threading: plain values and pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::transports::detect_only {

struct AppIdentity {
  std::optional<std::string> bundle_identifier;
  std::optional<std::string> localized_name;
  std::optional<std::string> bundle_path;

  bool operator==(const AppIdentity&) const = default;
};

struct Host {
  std::string identifier;
  std::string label;

  // The application's bundle identifier and localized name, each replaced by the
  // unknown host's text when missing or only white space.
  static Host application(const AppIdentity& identity);
  // "unknown" / "Unknown terminal".
  static Host unknown();

  bool operator==(const Host&) const = default;
};

// Whether the host walk takes this application as the one showing the agent: helper
// processes inside a bundle, or with a ".helper" identifier, never do.
bool accepts_application(const AppIdentity& identity);

struct Marker {
  enum class Kind { Tmux, Iterm2Server };
  Kind kind;

  // "tmux" / "tmux", or "com.googlecode.iterm2" / "iTerm2".
  Host host() const;

  bool operator==(const Marker&) const = default;
};

// A command whose program's base name is "tmux" is a tmux marker; one that starts an
// absolute path to an iTerm2 session server ("/…/iTermServer-1 …", the path holding no
// " /" or " -" before the server's name) is an iTerm2-server marker; any other, none.
std::optional<Marker> marker_of(std::string_view command);

}  // namespace tarnwick::transports::detect_only
