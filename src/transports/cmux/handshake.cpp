/*
 * Tries the candidate socket paths in order and returns the first whose capabilities reply passes
 * the checks, or else a refusal. A path that exists goes through trust_refusal before anything is
 * sent to it, then through round_trip_on, and the reply through accept_capabilities, which also
 * looks up the application version from the peer's pid. A missing version does not cost the
 * handshake; it only makes version_reports_delivery false, and with it one flag of adapter_facts.
 * Nothing is remembered between calls, so each handshake looks at the paths afresh.
 */
#include "src/transports/cmux/handshake.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/linux_process_info.hpp"
#include "src/transports/cmux/peer_process.hpp"
#include "src/transports/ghostty/bundle_metadata.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::transports::cmux {
namespace {

// The string elements of an array member; nothing when it is absent or not an array.
std::vector<std::string> string_elements(const support::Json& result, const char* key) {
  std::vector<std::string> texts;
  auto member = result.find(key);
  if (member == result.end() || !member->is_array()) return texts;
  for (const auto& element : *member) {
    // Elements of another kind are dropped rather than refused: ["a", 7, "b"] gives "a" and "b".
    if (element.is_string()) texts.push_back(element.get<std::string>());
  }
  return texts;
}

// An integer that fits i64; 2.0, "2" and numbers beyond i64 are none.
std::optional<std::int64_t> protocol_number(const support::Json& result) {
  auto member = result.find("version");
  if (member == result.end()) return std::nullopt;
  // The unsigned test has to come first, because is_number_integer is true for unsigned values as
  // well. Without the range check 9223372036854775808, one past the i64 maximum, would turn
  // negative in the conversion.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  // Negative integers arrive here. A float such as 2.0 is not an integer to the JSON library and
  // falls through to none.
  if (member->is_number_integer()) return member->get<std::int64_t>();
  return std::nullopt;
}

bool string_member_is(const support::Json& object, const char* key,
                      std::initializer_list<std::string_view> allowed) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return false;
  const auto& text = member->get_ref<const std::string&>();
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// Checks one trusted candidate's capabilities reply.
support::Result<CmuxHandshake, EndpointRefusal> accept_capabilities(const std::string& path,
                                                                    const PeerReply& reply) {
  auto parsed = support::parse_json(reply.text);
  if (!parsed) {
    return support::unexpected(
        EndpointRefusal::transport("malformed reply: " + parsed.error().describe()));
  }
  const support::Json& answer = *parsed;
  auto ok = answer.is_object() ? answer.find("ok") : answer.end();
  // The tests run from left to right, so `ok` is dereferenced only when it was found, and
  // get<bool>, which throws on another kind of value, sees only a boolean.
  if (!answer.is_object() || ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) {
    return support::unexpected(EndpointRefusal::transport("handshake reported not ok"));
  }
  auto result = answer.find("result");
  if (result == answer.end()) {
    return support::unexpected(EndpointRefusal::transport("handshake has no result"));
  }
  // From here the checks go from identity to version to access to methods, and the first failure
  // decides the refusal. A program that is not cmux is therefore reported as such, whatever
  // version it claims.
  if (!result->is_object() || !string_member_is(*result, "protocol", {"cmux-socket"})) {
    return support::unexpected(EndpointRefusal::not_cmux());
  }
  const std::optional<std::int64_t> version = protocol_number(*result);
  if (!version || *version != kProtocolVersion) {
    // The refusal carries the version that was read: 3 for a reply with 3, none when the member is
    // absent or not an integer.
    return support::unexpected(EndpointRefusal::unsupported_version(version));
  }
  if (!string_member_is(*result, "access_mode", {"allowAll", "automation"})) {
    return support::unexpected(EndpointRefusal::access_denied());
  }
  CmuxHandshake accepted;
  accepted.socket_path = path;
  accepted.capabilities = string_elements(*result, "capabilities");
  accepted.methods = string_elements(*result, "methods");
  // An absent or malformed "methods" member has become an empty list by now, so it is refused here
  // as a missing method.
  if (!accepted.has_method()) {
    return support::unexpected(EndpointRefusal::missing_method("system.tree"));
  }
  accepted.peer_pid = reply.peer_pid;
  accepted.protocol = kProtocolVersion;
  accepted.version = trusted_application_version(reply.peer_pid);
  return accepted;
}

// The later of the file's modification and status-change times, in whole seconds.
std::optional<std::int64_t> file_time(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // A program can set a file's modification time back, as a copy that preserves times does, but
  // the status-change time still moves on. With 100 and 250 the result is 250, so such a
  // replacement still counts as new.
  return std::max<std::int64_t>(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

std::optional<std::uint32_t> version_component(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars reports a number too large for 32 bits through `error`: "4294967295" is accepted,
  // "4294967296" is none.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool CmuxHandshake::has_method() const { return offers("system.tree"); }

bool CmuxHandshake::offers(std::string_view method) const {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

std::optional<EndpointRefusal> trust_refusal(const std::string& path, std::uint32_t euid) {
  struct stat status {};
  // lstat looks at the link itself, where stat would report on its target and the symlink test
  // below could never match.
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (S_ISLNK(status.st_mode)) return EndpointRefusal::untrusted("socket path is a symlink");
  if (!S_ISSOCK(status.st_mode)) return EndpointRefusal::untrusted("path is not a socket");
  if (status.st_uid != euid) return EndpointRefusal::untrusted("socket is owned by another user");
  // 0022 is the write bit of the group (0020) and of others (0002): mode 0755 passes, 0775 and
  // 0757 are refused.
  if ((status.st_mode & 0022) != 0) {
    return EndpointRefusal::untrusted("socket is writable by group or others");
  }
  return std::nullopt;
}

support::Result<CmuxHandshake, EndpointRefusal> handshake(const SocketEnvironment& environment,
                                                          Deadline deadline) {
  // Holds the latest refusal only. If the first path is untrusted and the second does not exist,
  // the caller hears "untrusted"; if the second exists and fails too, its reason replaces the
  // first.
  std::optional<EndpointRefusal> recorded;
  for (const std::string& candidate : socket_candidates(environment)) {
    struct stat status {};
    // A candidate that is not there is no refusal: the next one may be cmux.
    if (::lstat(candidate.c_str(), &status) != 0) continue;
    if (auto refused = trust_refusal(candidate, environment.euid)) {
      recorded = std::move(*refused);
      continue;
    }
    // The same deadline goes to every candidate, so a later one does not get a fresh allowance.
    auto reply = round_trip_on(candidate, "system.capabilities", nlohmann::json::object(),
                               std::nullopt, deadline);
    if (!reply) {
      recorded = std::move(reply.error());
      continue;
    }
    auto accepted = accept_capabilities(candidate, *reply);
    if (accepted) return accepted;
    recorded = std::move(accepted.error());
  }
  // no_socket is the answer only when no candidate exists or the list is empty; any path that was
  // found has left a refusal in `recorded`.
  return support::unexpected(recorded ? std::move(*recorded) : EndpointRefusal::no_socket());
}

std::optional<std::string> trusted_application_version(std::int32_t peer_pid) {
  const PeerProcess peer = process_name_and_exe(peer_pid);
  // This test also guards the dereference below: it is false without an executable. It fixes the
  // last four pieces of the path too, so three steps up from
  // /Applications/cmux.app/Contents/MacOS/cmux end at /Applications/cmux.app.
  if (!process_looks_like_cmux(peer.name, peer.executable)) return std::nullopt;
  // <bundle>/Contents/MacOS/cmux
  const std::filesystem::path bundle =
      std::filesystem::path(*peer.executable).parent_path().parent_path().parent_path();
  const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  // The file time is taken on both sides of the read, and the order matters: a plist replaced
  // during the read shows up as two different times.
  const std::optional<std::int64_t> before = file_time(plist);
  std::optional<std::string> version = ghostty::bundle_short_version(bundle);
  const std::optional<std::int64_t> after = file_time(plist);
  platform::LinuxProcessInfo processes;
  const std::optional<std::uint64_t> started =
      lane::process_start_epoch_secs(processes, static_cast<std::uint32_t>(peer_pid));
  // Times are whole seconds and equality passes: a plist last changed at 1000 is accepted for a
  // peer started at 1000 and rejected for one started at 999. The sign is tested before the cast,
  // since a negative time would become a huge unsigned number.
  if (!before || !after || *before != *after || *before < 0 || !started ||
      *started < static_cast<std::uint64_t>(*before)) {
    return std::nullopt;
  }
  return version;
}

bool version_reports_delivery(std::string_view version) {
  std::uint32_t parts[3] = {};
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = version.find('.');
    if (count == 3) return false;
    auto part = version_component(version.substr(0, dot));
    if (!part) return false;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  if (count != 3) return false;
  const auto [major, minor, patch] = parts;
  // "0.65.1", "0.66.0" and "1.0.0" pass, "0.65.0" does not. A text such as "0.65" or "0.65.1-beta"
  // has already been refused above.
  return major >= 1 || minor >= 66 || (minor == 65 && patch >= 1);
}

bool version_reports_delivery(const CmuxHandshake& handshake) {
  return handshake.version && version_reports_delivery(*handshake.version);
}

core::NativeAdapterFacts adapter_facts(const CmuxHandshake& handshake, bool same_generation,
                                       bool in_window) {
  auto flag = [](bool on) { return static_cast<std::uint8_t>(on ? 1 : 0); };
  // The values are positional and share one type, so swapping two of them would still compile and
  // report the wrong ability.
  return core::NativeAdapterFacts{flag(same_generation),
                                  flag(in_window),
                                  flag(version_reports_delivery(handshake)),
                                  flag(handshake.offers("surface.send_key")),
                                  flag(handshake.offers("surface.read_text")),
                                  flag(handshake.offers("surface.focus"))};
}

}  // namespace tarnwick::transports::cmux
