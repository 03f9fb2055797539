#pragma once
// A fake cmux for the cmux adapter's tests: fake_cmux_server copied into a cmux.app
// bundle under a short folder in TMPDIR, or in /tmp where TMPDIR's path is too long for
// the sockets in it (a socket path must stay within 103 bytes), its Info.plist older than
// the server's start, and a
// private tmux server whose panes stand behind the terminal surfaces.
//
// The scenario (JSON) the server answers from:
//   "windows": [{"id", "workspaces": [{"id", "title", "panes": [{"id", "surfaces":
//       [{"type", "id", "title", "pane": "%1"}]}]}]}]   a surface's "pane" becomes its
//       "tty" in the tree unless the surface gives "tty" itself;
//   "capabilities": {...}   members replacing the handshake's defaults (null removes);
//   "health": {"<workspace id>": [...]}   the surfaces "surface.health" lists (by
//       default every surface of the workspace, in window);
//   "faults": {"<method>": {...}}   how that method's reply goes wrong
//       (fake_cmux_server.cpp lists them).
// Usage:
//   FakeCmux cmux;
//   std::string pane = cmux.new_pane({"cat"}, "/tmp");
//   cmux.write_scenario({{"windows", ...}});
//   ASSERT_TRUE(cmux.start());
//   ... scan with cmux.environment() ...
//   cmux.requests();  // what the adapter asked
//
// Threading: one test thread. Destruction ends the server and the tmux server.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/transports/cmux/socket_environment.hpp"
#include "support/json.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"

namespace tarnwick::testing {

// Ids as cmux sends them.
inline constexpr const char* kWindowA = "0A0A0A0A-0000-4000-8000-00000000000A";
inline constexpr const char* kWorkspaceA = "1a1a1a1a-0000-4000-8000-00000000001a";
inline constexpr const char* kWorkspaceB = "1b1b1b1b-0000-4000-8000-00000000001b";
inline constexpr const char* kPaneA = "2a2a2a2a-0000-4000-8000-00000000002a";
inline constexpr const char* kPaneB = "2b2b2b2b-0000-4000-8000-00000000002b";
inline constexpr const char* kSurfaceA = "3a3a3a3a-0000-4000-8000-00000000003a";
inline constexpr const char* kSurfaceB = "3b3b3b3b-0000-4000-8000-00000000003b";
inline constexpr const char* kSurfaceC = "3c3c3c3c-0000-4000-8000-00000000003c";
inline constexpr const char* kBrowser = "4d4d4d4d-0000-4000-8000-00000000004d";

class FakeCmux {
 public:
  // The bundle's short version, "0.65.1" unless given.
  explicit FakeCmux(std::string version = "0.65.1");
  ~FakeCmux();
  FakeCmux(const FakeCmux&) = delete;
  FakeCmux& operator=(const FakeCmux&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::string socket_path() const { return (folder_ / "cmux.sock").string(); }
  std::filesystem::path executable() const;
  std::filesystem::path info_plist() const;
  // CMUX_SOCKET_PATH at this socket, no home, this user.
  transports::cmux::SocketEnvironment environment() const;

  // Starts the server (ending a running one first) and waits until it accepts
  // connections; its pid, none when it did not start. The first start waits until the
  // Info.plist is two seconds old, so that the server's start is clearly later.
  std::optional<pid_t> start();
  void stop();
  std::optional<pid_t> pid() const { return server_; }

  // A tmux pane for a surface; the rig's pane helpers for the rest.
  std::string new_pane(const std::vector<std::string>& program, const std::string& cwd = "/");
  FakeTerminalRig& panes() { return panes_; }

  // The scenario; the tmux server's socket is added.
  void write_scenario(support::Json scenario) const;
  // Every request line the server read, parsed.
  std::vector<support::Json> requests() const;
  // The surface last focused through "surface.focus".
  std::optional<std::string> focused() const;

 private:
  std::filesystem::path folder_;
  FakeTerminalRig panes_;
  std::optional<pid_t> server_;
};

// A terminal surface of the scenario, backed by a tmux pane.
support::Json terminal_surface(const std::string& id, const std::string& tmux_pane,
                               const std::string& title = "shell");

}  // namespace tarnwick::testing
