/*
 * Builds the argument vectors for ssh. Configuration and script runs start from the shared option
 * list and add their own tail, while the two master requests carry just the control path. Script
 * runs need the most care, because their command is parsed again by a shell on the host.
 */
#include "src/transports/ssh/ssh_arguments.hpp"

#include "core/model/remote_hosts/shell_word.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::ssh {
namespace {

// Stands inside the script's single quotes, so it uses double quotes and $PATH expands on the
// host. The folders are appended, so a tmux already on PATH is found first.
constexpr std::string_view kTmuxPathPrefix =
    "PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin\"; export PATH; ";

}  // namespace

std::vector<std::string> contract_args(const std::optional<std::string>& control_path) {
  // Callers and tests that index into the result rely on this order and on both forms having the
  // same length.
  std::vector<std::string> options = {
      "BatchMode=yes",
      "StrictHostKeyChecking=yes",
      "ConnectTimeout=5",
      "ServerAliveInterval=5",
      "ServerAliveCountMax=2",
      control_path ? "ControlMaster=auto" : "ControlMaster=no",
      control_path ? "ControlPath=" + *control_path : "ControlPath=none",
      "ControlPersist=300",
      "ClearAllForwardings=yes",
      "RequestTTY=no",
  };
  std::vector<std::string> args;
  for (auto& option : options) {
    args.emplace_back("-o");
    args.push_back(std::move(option));
  }
  return args;
}

std::vector<std::string> config_args(const std::optional<std::string>& control_path,
                                     std::string_view alias) {
  auto args = contract_args(control_path);
  args.emplace_back("-G");
  args.emplace_back("--");
  args.emplace_back(alias);
  return args;
}

std::vector<std::string> remote_script_args(const std::optional<std::string>& control_path,
                                            std::string_view alias, std::string_view script,
                                            const std::vector<RemoteToken>& tokens,
                                            const std::vector<std::string>& words) {
  // A single quote would end the quoting added below, and the login shell would then read the rest
  // of the script itself.
  if (script.find('\'') != std::string_view::npos) {
    support::fatal("a remote script of the SSH layer contains a single quote");
  }
  auto args = contract_args(control_path);
  args.emplace_back("--");
  args.emplace_back(alias);
  args.emplace_back("sh");
  args.emplace_back("-c");
  // ssh joins the command's arguments with spaces and sends one line to the host, so the script
  // must carry its own quotes to reach "sh -c" as one argument.
  std::string quoted = "'";
  if (script.find("tmux") != std::string_view::npos) quoted.append(kTmuxPathPrefix);
  quoted.append(script);
  quoted.push_back('\'');
  args.push_back(std::move(quoted));
  // The first argument after the script becomes $0, so the first token arrives as $1.
  args.emplace_back("tarnwick");
  // A token is already a plain word, which the quoting leaves as it is.
  for (const auto& token : tokens) args.push_back(core::shell_word(token.text()));
  // The remote shell reads the command line again: each word arrives as one parameter.
  for (const auto& word : words) args.push_back(core::shell_word(word));
  return args;
}

// The request goes to the local master through its socket, so the connection options are left out.
std::vector<std::string> master_exit_args(std::string_view control_path, std::string_view alias) {
  return {"-o", "ControlPath=" + std::string(control_path), "-O", "exit", "--", std::string(alias)};
}

std::vector<std::string> master_stop_args(std::string_view control_path, std::string_view alias) {
  return {"-o", "ControlPath=" + std::string(control_path), "-O", "stop", "--", std::string(alias)};
}

}  // namespace tarnwick::transports::ssh
