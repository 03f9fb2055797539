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
#include "platform/window_shell/data_folder_way.hpp"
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
// The lock in the data folder has a name of its own, so that a runtime folder that is the
// data folder does not find its own instance holding it.
constexpr std::string_view kDataLockName = "data.lock";
constexpr std::string_view kRuntimeLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";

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

// A folder opened for the lock it holds: its path as told and the folder itself.
struct LockFolder {
  std::filesystem::path path;
  support::UniqueFd fd;
};

support::Result<support::UniqueFd, std::string> open_folder(const std::filesystem::path& folder) {
  support::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return support::unexpected(errno_text(folder.string()));
  return fd;
}

// The runtime folder must be ours and closed to everyone else.
support::Result<LockFolder, std::string> open_runtime_folder(const std::filesystem::path& folder) {
  TW_RETURN_IF_ERROR(create_private_folder(folder));
  TW_ASSIGN_OR_RETURN(support::UniqueFd fd, open_folder(folder));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return support::unexpected(errno_text(folder.string()));
  if (info.st_uid != ::getuid()) {
    return support::unexpected(folder.string() + " is not a folder of this user");
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return support::unexpected(errno_text("could not make " + folder.string() + " private"));
  }
  return LockFolder{folder, std::move(fd)};
}

// The data folder at the end of a checked way, held open from here on. A lock file that
// another account put there, or that every account may write, is not used.
support::Result<LockFolder, std::string> open_data_folder(const std::filesystem::path& folder) {
  TW_ASSIGN_OR_RETURN(CheckedFolder checked, resolve_data_folder_way(folder, ::getuid()));
  TW_ASSIGN_OR_RETURN(support::UniqueFd fd, open_checked_folder(checked));
  const std::string lock = (checked.path / kDataLockName).string();
  struct stat info {};
  if (::fstatat(fd.get(), std::string(kDataLockName).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return LockFolder{std::move(checked.path), std::move(fd)};
    return support::unexpected(errno_text(lock));
  }
  // Whoever holds such a lock would keep this user's Tarnwick off its own data.
  const std::string remedy = " Remove it: Tarnwick makes its own when it starts.";
  if (info.st_uid != ::getuid()) {
    return support::unexpected(lock + " belongs to another account." + remedy);
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return support::unexpected(lock + " may be written by every account." + remedy);
  }
  return LockFolder{std::move(checked.path), std::move(fd)};
}

struct Locked {
  LockFolder folder;
  InstanceLock::Taken taken;
};

// Opens the data folder (`data`) or the runtime folder and takes the lock `name` in it
// without waiting.
support::Result<Locked, std::string> take_in(const std::filesystem::path& folder,
                                             std::string_view name, bool data) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    TW_ASSIGN_OR_RETURN(LockFolder opened,
                        data ? open_data_folder(folder) : open_runtime_folder(folder));
    const auto path = opened.path / name;
    auto taken = InstanceLock::take(opened.fd.get(), path);
    if (taken) return Locked{std::move(opened), std::move(*taken)};
    // The folder went with an instance that just ended.
    if (taken.error() == std::errc::no_such_file_or_directory) continue;
    return support::unexpected("the lock " + path.string() +
                               " could not be made: " + taken.error().message());
  }
  return support::unexpected("the lock " + (folder / name).string() + " could not be made");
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

// Whether the other end of a connected socket runs as this user.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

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
  // The launch's arguments and folder go to no one but this user.
  if (!peer_is_this_user(client.get())) return {HandOffEnd::Unreachable, ""};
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

// The launcher line a running instance answers with, and a line feed; its control
// characters (C0, DEL and C1) removed, so that an answer cannot steer the terminal it is
// printed to. Empty when the answer's first line is not a launcher line.
std::string launcher_line_in(std::string_view reply) {
  constexpr std::string_view kLauncher = "tarnwick: window launcher ";
  const std::string_view line = reply.substr(0, reply.find('\n'));
  if (!line.starts_with(kLauncher)) return "";
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7f) continue;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    shown += line[i];
  }
  return shown + "\n";
}

}  // namespace

SingleInstanceGuard::Acquired SingleInstanceGuard::acquire(const Folders& folders,
                                                           const std::vector<std::string>& args,
                                                           const std::string& cwd) {
  support::Json launch = support::Json::object();
  launch["args"] = args;
  launch["cwd"] = cwd;
  const std::string launch_text = support::to_compact_json(launch);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffMillis);
  for (;;) {
    std::unique_ptr<SingleInstanceGuard> guard(new SingleInstanceGuard());
    bool held_elsewhere = false;
    bool unrecorded = false;                      // the data folder's holder has recorded no socket
    std::optional<std::filesystem::path> holder;  // where the holder takes launches

    if (!folders.data) {
      guard->data_unavailable_ = folders.data.error();
    } else if (auto locked = take_in(*folders.data, kDataLockName, true); !locked) {
      guard->data_unavailable_ = locked.error();
    } else if (auto* busy = std::get_if<InstanceLock::Busy>(&locked->taken)) {
      held_elsewhere = true;
      // The holder records its socket and a line feed once it has one, or a bare line
      // feed when it takes no launches; nothing yet while it starts.
      const std::string& recorded = busy->recorded;
      if (!recorded.empty() && recorded.back() == '\n') {
        if (recorded.size() == 1) return Acquired(NotAnswering{true});
        holder = std::filesystem::path(recorded.substr(0, recorded.size() - 1));
      } else if (folders.runtime) {
        // Nothing recorded: the holder is starting, or could not write the record (a full
        // disk). Sharing this launch's runtime folder, it takes launches at its socket.
        holder = *folders.runtime / kSocketName;
        unrecorded = true;
      }
    } else {
      guard->data_lock_.emplace(std::move(std::get<InstanceLock>(locked->taken)));
      guard->data_folder_ = std::move(locked->folder.path);
      guard->data_folder_fd_ = std::move(locked->folder.fd);
    }

    if (!held_elsewhere) {
      if (!folders.runtime) {
        guard->runtime_unavailable_ = folders.runtime.error();
      } else if (auto locked = take_in(*folders.runtime, kRuntimeLockName, false); !locked) {
        guard->runtime_unavailable_ = locked.error();
      } else if (std::holds_alternative<InstanceLock::Busy>(locked->taken)) {
        held_elsewhere = true;
        holder = *folders.runtime / kSocketName;
      } else {
        guard->runtime_lock_.emplace(std::move(std::get<InstanceLock>(locked->taken)));
      }
    }

    if (!held_elsewhere) {
      guard->wake_ = support::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (guard->runtime_lock_) {
        auto socket_path = *folders.runtime / kSocketName;
        guard->listener_ = listen_for_launches(socket_path);
        if (guard->listener_.valid()) guard->socket_path_ = std::move(socket_path);
      }
      if (guard->data_lock_) {
        const std::string record = guard->socket_path_.string() + "\n";
        if (auto recorded = guard->data_lock_->record(record); !recorded) {
          support::diag("could not record the single-instance socket in " +
                        guard->data_lock_->path().string() + ": " + recorded.error().message());
        }
      }
      return Acquired(std::move(guard));
    }
    if (holder) {
      auto [end, reply] = hand_off(*holder, launch_text, deadline);
      if (end == HandOffEnd::Answered) return Acquired(HandedOff{launcher_line_in(reply)});
      if (end == HandOffEnd::Silent) return Acquired(NotAnswering{});
    }
    // The holder has no socket yet (it is starting) or no more (it is ending): ask again,
    // and take the lock if it was let go meanwhile.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Acquired(NotAnswering{unrecorded || !holder});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

support::UniqueFd SingleInstanceGuard::data_folder_handle() const {
  if (!data_folder_fd_.valid()) return {};
  return support::UniqueFd(::fcntl(data_folder_fd_.get(), F_DUPFD_CLOEXEC, 0));
}

std::filesystem::path SingleInstanceGuard::runtime_lock_path() const {
  return runtime_lock_ ? runtime_lock_->path() : std::filesystem::path();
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
  // Each lock file is removed while still held (a launch that opened it meanwhile finds
  // it gone and opens the file anew); the data folder's goes last, so that no launch
  // runs on the data before this instance has let go of everything.
  runtime_lock_.reset();
  data_lock_.reset();
}

}  // namespace tarnwick::platform::window_shell
