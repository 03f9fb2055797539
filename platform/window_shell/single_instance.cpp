#include "platform/window_shell/single_instance.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/window_shell/app_folders.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace tarnwick::platform::window_shell {
namespace {

constexpr std::size_t kMaxHandOffBytes = 64 * 1024;
constexpr int kHandOffMillis = 5000;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

support::Result<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    return support::unexpected("the socket path " + text + " is too long");
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

support::UniqueFd new_socket() {
  return support::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// Reads until the peer ends its side, within the deadline; none on a time-out or error.
std::optional<std::string> read_all(int fd, int timeout_millis) {
  std::string bytes;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_millis);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > kMaxHandOffBytes) return std::nullopt;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// The folder must be ours and closed to everyone else.
support::Result<void, std::string> make_private(const std::filesystem::path& folder) {
  TW_RETURN_IF_ERROR(create_private_folder(folder));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return support::unexpected(errno_text(folder.string()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return support::unexpected(folder.string() + " is not a folder of this user");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return support::unexpected(errno_text("could not make " + folder.string() + " private"));
  }
  return {};
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path path, support::UniqueFd listener)
    : path_(std::move(path)),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

support::Result<SingleInstanceGuard::Acquired, std::string> SingleInstanceGuard::acquire(
    const std::filesystem::path& runtime_dir, const std::vector<std::string>& args,
    const std::string& cwd) {
  TW_RETURN_IF_ERROR(make_private(runtime_dir));
  const auto path = runtime_dir / "instance.sock";
  TW_ASSIGN_OR_RETURN(sockaddr_un address, address_of(path));
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);

  for (int attempt = 0; attempt < 3; ++attempt) {
    support::UniqueFd listener = new_socket();
    if (!listener.valid()) return support::unexpected(errno_text("socket"));
    if (::bind(listener.get(), raw, sizeof address) == 0) {
      if (::listen(listener.get(), 8) != 0) return support::unexpected(errno_text("listen"));
      return Acquired(std::make_unique<SingleInstanceGuard>(path, std::move(listener)));
    }
    if (errno != EADDRINUSE) return support::unexpected(errno_text("bind " + path.string()));

    support::UniqueFd client = new_socket();
    if (::connect(client.get(), raw, sizeof address) != 0) {
      // A socket nobody listens on any more: its instance was killed.
      if (errno == ECONNREFUSED || errno == ENOENT) {
        ::unlink(path.c_str());
        continue;
      }
      return support::unexpected(errno_text("connect " + path.string()));
    }
    support::Json launch = support::Json::object();
    launch["args"] = args;
    launch["cwd"] = cwd;
    if (!write_all(client.get(), support::to_compact_json(launch))) {
      return support::unexpected(errno_text("could not reach the running instance"));
    }
    ::shutdown(client.get(), SHUT_WR);
    auto reply = read_all(client.get(), kHandOffMillis);
    if (!reply) return support::unexpected(std::string("the running instance did not answer"));
    return Acquired(HandedOff{std::move(*reply)});
  }
  return support::unexpected("could not take " + path.string());
}

void SingleInstanceGuard::serve(LaunchHandler on_launch) {
  thread_ = std::thread([this, on_launch = std::move(on_launch)] {
    support::set_current_thread_name("tarnwick-instance");
    serve_loop(on_launch);
  });
}

void SingleInstanceGuard::serve_loop(LaunchHandler on_launch) {
  for (;;) {
    pollfd ready[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    support::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.valid()) continue;
    auto text = read_all(peer.get(), kHandOffMillis);
    if (!text) continue;
    auto launch = support::parse_json(*text);
    std::vector<std::string> args;
    std::string cwd;
    if (launch && launch->is_object()) {
      if (auto found = launch->find("args"); found != launch->end()) {
        args = support::read_string_list(*found, "$.args").value_or(std::vector<std::string>());
      }
      if (auto found = launch->find("cwd"); found != launch->end() && found->is_string()) {
        cwd = found->get<std::string>();
      }
    }
    (void)write_all(peer.get(), on_launch(std::move(args), std::move(cwd)));
  }
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  listener_.reset();
  ::unlink(path_.c_str());
}

}  // namespace tarnwick::platform::window_shell
