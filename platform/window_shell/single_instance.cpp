#include "platform/window_shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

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

// Opens the lock file and takes its lock without waiting: the descriptor when this
// launch holds it, none when another instance does. A lock on a file its holder removed
// as it ended guards nothing, so such a file is opened afresh.
support::Result<std::optional<support::UniqueFd>, std::string> try_lock(
    const std::filesystem::path& folder, const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    TW_RETURN_IF_ERROR(make_private(folder));
    support::UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
      // The folder went with an instance that just ended.
      if (errno == ENOENT) continue;
      return support::unexpected(errno_text("open " + path.string()));
    }
    int locked;
    do {
      locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return std::optional<support::UniqueFd>();
      return support::unexpected(errno_text("lock " + path.string()));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(lock.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return std::optional<support::UniqueFd>(std::move(lock));
    }
  }
  return support::unexpected("could not take the lock " + path.string());
}

// Binds the socket later launches are handed to; invalid when it cannot be made, in
// which case this instance runs without hand-offs (the lock still keeps it alone).
support::UniqueFd listen_for_launches(const std::filesystem::path& path) {
  auto address = address_of(path);
  if (!address) {
    support::diag("the single-instance hand-off is unavailable: " + address.error());
    return {};
  }
  // Whatever is there was left by an instance that no longer holds the lock.
  ::unlink(path.c_str());
  support::UniqueFd listener = new_socket();
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    support::diag(errno_text("the single-instance hand-off is unavailable: " + path.string()));
    return {};
  }
  return listener;
}

enum class HandOffEnd { Answered, Silent, Unreachable };

// Hands this launch to the instance listening at `path`: its reply, Silent when it took
// the launch but did not answer by the deadline, Unreachable when nothing listens there
// or the connection was dropped.
std::pair<HandOffEnd, std::string> hand_off(const std::filesystem::path& path,
                                            const std::string& launch,
                                            std::chrono::steady_clock::time_point deadline) {
  auto address = address_of(path);
  if (!address) return {HandOffEnd::Unreachable, ""};
  support::UniqueFd client = new_socket();
  if (!client.valid() ||
      ::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {HandOffEnd::Unreachable, ""};
  }
  if (!write_all(client.get(), launch)) return {HandOffEnd::Unreachable, ""};
  ::shutdown(client.get(), SHUT_WR);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  auto reply = read_all(client.get(), static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
  if (!reply) {
    // A connection dropped before the deadline was dropped by an instance that is ending.
    const bool in_time = std::chrono::steady_clock::now() < deadline;
    return {in_time ? HandOffEnd::Unreachable : HandOffEnd::Silent, ""};
  }
  return {HandOffEnd::Answered, std::move(*reply)};
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path lock_path, support::UniqueFd lock,
                                         std::filesystem::path socket_path,
                                         support::UniqueFd listener)
    : lock_path_(std::move(lock_path)),
      lock_(std::move(lock)),
      socket_path_(std::move(socket_path)),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

support::Result<SingleInstanceGuard::Acquired, std::string> SingleInstanceGuard::acquire(
    const std::filesystem::path& runtime_dir, const std::vector<std::string>& args,
    const std::string& cwd) {
  const auto lock_path = runtime_dir / "instance.lock";
  const auto socket_path = runtime_dir / "instance.sock";
  support::Json launch = support::Json::object();
  launch["args"] = args;
  launch["cwd"] = cwd;
  const std::string launch_text = support::to_compact_json(launch);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffMillis);
  for (;;) {
    TW_ASSIGN_OR_RETURN(auto lock, try_lock(runtime_dir, lock_path));
    if (lock) {
      return Acquired(std::make_unique<SingleInstanceGuard>(
          lock_path, std::move(*lock), socket_path, listen_for_launches(socket_path)));
    }
    auto [end, reply] = hand_off(socket_path, launch_text, deadline);
    if (end == HandOffEnd::Answered) return Acquired(HandedOff{std::move(reply)});
    if (end == HandOffEnd::Silent) return Acquired(NotAnswering{});
    // The holder has no socket yet (it is starting) or no more (it is ending): ask again,
    // and take the lock if it was let go meanwhile.
    if (std::chrono::steady_clock::now() >= deadline) return Acquired(NotAnswering{});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void SingleInstanceGuard::serve(LaunchHandler on_launch) {
  if (!listener_.valid()) return;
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
  if (listener_.valid()) {
    listener_.reset();
    ::unlink(socket_path_.c_str());
  }
  // Removed while still held: a launch that opened it meanwhile finds it gone and opens
  // the file anew.
  ::unlink(lock_path_.c_str());
  lock_.reset();
}

}  // namespace tarnwick::platform::window_shell
