#pragma once
// The tmux clients attached to each socket, as the tmux adapter lists them. The
// registry uses the terminal device of a socket's single client to find the terminal
// application that hosts a tmux pane.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::core {

struct TmuxClient {
  std::string tty;            // "/dev/..."
  std::string session_id;     // "$" and digits
  std::string session_name;   // the name of the session the client shows
  std::int64_t activity = 0;  // larger is more recent

  bool operator==(const TmuxClient&) const = default;
};

// Socket paths are compared component by component: "/tmp//s" and "/tmp/s/" are the
// socket "/tmp/s".
class TmuxClientMap {
 public:
  // Sets the clients of the socket, replacing any earlier list for it.
  TmuxClientMap& with_socket(std::string_view path, std::vector<TmuxClient> clients);
  // Forgets every socket for which `keep` is false.
  TmuxClientMap& retain_sockets(const std::function<bool(const std::string&)>& keep);
  // The clients stored for the socket, or nullptr.
  const std::vector<TmuxClient>* clients_on(std::string_view path) const;

  const std::map<std::string, std::vector<TmuxClient>>& sockets() const { return sockets_; }
  bool operator==(const TmuxClientMap&) const = default;

 private:
  std::map<std::string, std::vector<TmuxClient>> sockets_;
};

}  // namespace tarnwick::core
