/*
 * Fills the application's observer configuration from a home folder, leaving the reader factory
 * and the clock at their declared defaults.
 */
#include "src/agents/observer_config.hpp"

#include <filesystem>

#include "src/transports/tmux/tmux_program.hpp"

namespace tarnwick::agents {

ObserverConfig ObserverConfig::for_home(const std::string& home) {
  using namespace std::chrono_literals;
  // Joining onto an empty path adds no leading slash, which keeps the folders relative for an
  // empty home.
  const std::filesystem::path base = home;
  ObserverConfig config;
  config.claude_sessions_dir = (base / ".claude/sessions").string();
  config.codex_sessions_dir = (base / ".codex/sessions").string();
  config.ps = ProcessProbe{};
  config.agents_cli = AgentsCliProbe{"claude", 900ms};
  config.screen = ScreenProbe{transports::tmux::resolved_tmux_program(), 800ms};
  config.capture_limit = 8;
  return config;
}

}  // namespace tarnwick::agents
