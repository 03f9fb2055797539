// The cmux control-socket protocol against the fake cmux: finding and trusting the
// socket, the handshake's checks, one request's framing and deadline, and the trust
// placed in the application's version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/round_trip.hpp"
#include "support/unique_fd.hpp"
#include "tests/cmux/fake_cmux.hpp"

namespace tarnwick::transports::cmux {
namespace {

using namespace std::chrono_literals;
using testing::FakeCmux;

}  // namespace

// Failures name the refusal as the lanes write it.
void PrintTo(const EndpointRefusal& refusal, std::ostream* out) { *out << refusal.debug(); }

namespace {

// Gives a point in time and not a duration, so it must be called right where the request starts; a
// stored value would lose time to whatever runs before.
Deadline in(std::chrono::milliseconds time) { return std::chrono::steady_clock::now() + time; }

// Generous, for a machine whose every core is busy.
constexpr auto kPatience = 10s;

// Only for failure messages: either outcome becomes one line of text.
std::string describe(const support::Result<CmuxHandshake, EndpointRefusal>& answer) {
  return answer ? "accepted " + answer->socket_path : answer.error().debug();
}

// The tests share one fake process and do not restart it; those that need a restart or another
// version build their own. Tests that alter the shared socket or its folder must put them back.
class CmuxProtocol : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cmux_ = new FakeCmux();
    ASSERT_TRUE(cmux_->start());
  }
  static void TearDownTestSuite() {
    delete cmux_;
    cmux_ = nullptr;
  }
  // An empty scenario brings back the fake's default answers, whatever the previous test set.
  void SetUp() override { cmux_->write_scenario(support::Json::object()); }

  static FakeCmux* cmux_;
};

FakeCmux* CmuxProtocol::cmux_ = nullptr;

struct HandshakeCase {
  const char* why;
  support::Json scenario;
  std::optional<EndpointRefusal> refusal;  // none: accepted
};

// Each case bends one part of the capabilities reply and names the exact refusal, since callers
// act on its kind and show its text.
TEST_F(CmuxProtocol, HandshakeChecksWhatTheEndpointSays) {
  using support::Json;
  // Overrides single members of the reply and leaves the others at their defaults; a null member
  // has to be treated like a missing one.
  auto capabilities = [](Json members) { return Json{{"capabilities", std::move(members)}}; };
  auto fault = [](const char* method, Json how) { return Json{{"faults", {{method, how}}}}; };
  // The version must be a JSON integer: 3 is refused by number, while 2.0 and "2" are refused as
  // no version at all. A well-formed reply that says no is a transport refusal, but a reply that
  // cannot be read or matched is unconfirmed, because the request was already written. The size
  // bound is inclusive: kMaxReplyBytes passes and one byte more does not.
  const HandshakeCase cases[] = {
      {"the defaults", Json::object(), std::nullopt},
      {"access mode automation", capabilities({{"access_mode", "automation"}}), std::nullopt},
      {"another access mode", capabilities({{"access_mode", "readOnly"}}),
       EndpointRefusal::access_denied()},
      {"no access mode", capabilities({{"access_mode", nullptr}}),
       EndpointRefusal::access_denied()},
      {"version 2.0", capabilities({{"version", 2.0}}),
       EndpointRefusal::unsupported_version(std::nullopt)},
      {"version as text", capabilities({{"version", "2"}}),
       EndpointRefusal::unsupported_version(std::nullopt)},
      {"version 3", capabilities({{"version", 3}}), EndpointRefusal::unsupported_version(3)},
      {"no version", capabilities({{"version", nullptr}}),
       EndpointRefusal::unsupported_version(std::nullopt)},
      {"another protocol", capabilities({{"protocol", "jsonrpc"}}), EndpointRefusal::not_cmux()},
      {"no tree method", capabilities({{"methods", {"system.capabilities", 7}}}),
       EndpointRefusal::missing_method("system.tree")},
      {"not ok", fault("system.capabilities", {{"ok", false}}),
       EndpointRefusal::transport("handshake reported not ok")},
      {"no result",
       fault("system.capabilities", {{"raw", R"({"id":"system.capabilities","ok":true})"}}),
       EndpointRefusal::transport("handshake has no result")},
      {"another id", fault("system.capabilities", {{"id", "system.tree"}}),
       EndpointRefusal::unconfirmed_after_write("reply id did not match system.capabilities")},
      {"no newline", fault("system.capabilities", {{"newline", false}}),
       EndpointRefusal::unconfirmed_after_write("reply ended without a newline")},
      {"closed after the request", fault("system.capabilities", {{"close", true}}),
       EndpointRefusal::unconfirmed_after_write("reply ended without a newline")},
      {"exactly the size bound", fault("system.capabilities", {{"size", kMaxReplyBytes}}),
       std::nullopt},
      {"one byte over the bound", fault("system.capabilities", {{"size", kMaxReplyBytes + 1}}),
       EndpointRefusal::unconfirmed_after_write("reply exceeded size bound")},
      {"not UTF-8", fault("system.capabilities", {{"not_utf8", true}}),
       EndpointRefusal::unconfirmed_after_write("reply is not utf-8: invalid byte sequence")},
  };
  for (const auto& c : cases) {
    cmux_->write_scenario(c.scenario);
    auto answer = handshake(cmux_->environment(), in(kPatience));
    // The reply may be bent and still be accepted, as with the automation access mode or a reply
    // of exactly the bound.
    if (!c.refusal) {
      EXPECT_TRUE(answer) << c.why << ": " << describe(answer);
      continue;
    }
    ASSERT_FALSE(answer) << c.why;
    EXPECT_EQ(answer.error(), *c.refusal) << c.why << ": " << answer.error().debug();
  }
}

// 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. It must count as no
// version and not wrap round to a negative one. The reply is given raw so that these exact digits
// reach the parser.
TEST_F(CmuxProtocol, AVersionBeyondI64IsNoVersion) {
  cmux_->write_scenario(
      {{"faults",
        {{"system.capabilities",
          {{"raw",
            R"({"id":"system.capabilities","ok":true,"result":{"protocol":"cmux-socket","version":9223372036854775808,"access_mode":"allowAll","methods":["system.tree"]}})"}}}}}});
  auto answer = handshake(cmux_->environment(), in(kPatience));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), EndpointRefusal::unsupported_version(std::nullopt));
}

// With default answers the handshake yields all that later requests rely on: the path and pid that
// tie them to this peer, the methods on offer, and a version taken from the bundle.
TEST_F(CmuxProtocol, AcceptedHandshakeCarriesPeerMethodsAndTrustedVersion) {
  auto answer = handshake(cmux_->environment(), in(kPatience));
  ASSERT_TRUE(answer) << answer.error().debug();
  EXPECT_EQ(answer->socket_path, cmux_->socket_path());
  // Compared with the pid the fake was started under, so the socket's peer is known to be the cmux
  // process itself.
  EXPECT_EQ(answer->peer_pid, cmux_->pid());
  EXPECT_EQ(answer->protocol, 2);
  EXPECT_EQ(answer->capabilities, (std::vector<std::string>{"tree", "health"}));
  EXPECT_TRUE(answer->offers("surface.send_key"));
  EXPECT_EQ(answer->version, "0.65.1");
  EXPECT_EQ(adapter_facts(*answer, true, true), (core::NativeAdapterFacts{1, 1, 1, 1, 1, 1}));
  // The request went out as compact JSON with sorted keys, the id being the method.
  const auto requests = cmux_->requests();
  ASSERT_FALSE(requests.empty());
  // Read from the end of the log, as earlier tests on the shared fake have left requests in it.
  EXPECT_EQ(requests.back().dump(),
            R"({"id":"system.capabilities","method":"system.capabilities","params":{}})");
}

// The reply would come after 3000 ms and the deadline is 300 ms. Staying under 2500 ms proves that
// the wait was cut short, with ample room for a slow machine.
TEST_F(CmuxProtocol, ASlowReplyEndsAtTheDeadline) {
  cmux_->write_scenario({{"faults", {{"system.capabilities", {{"delay_ms", 3000}}}}}});
  const auto started = std::chrono::steady_clock::now();
  auto answer = handshake(cmux_->environment(), in(300ms));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), EndpointRefusal::unconfirmed_after_write("reply deadline exceeded"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  // A deadline already spent sends nothing.
  EXPECT_EQ(round_trip_on(cmux_->socket_path(), "system.tree", tree_params(), std::nullopt,
                          std::chrono::steady_clock::now() - 1ms)
                .error(),
            EndpointRefusal::transport("deadline already spent"));
}

// A socket whose permissions or kind a test chooses, on the fake's socket path.
struct TrustCase {
  const char* why;
  mode_t mode;
  std::optional<EndpointRefusal> refusal;
};

// Only write access for group or others is refused: 0660 and 0602 fail, while 0640, which lets the
// group read, passes.
TEST_F(CmuxProtocol, TrustChecksLookAtThePathItself) {
  const TrustCase cases[] = {
      {"owner only", 0600, std::nullopt},
      {"group may write", 0660,
       EndpointRefusal::untrusted("socket is writable by group or others")},
      {"others may write", 0602,
       EndpointRefusal::untrusted("socket is writable by group or others")},
      {"group may read", 0640, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(cmux_->socket_path().c_str(), c.mode), 0);
    auto answer = handshake(cmux_->environment(), in(kPatience));
    if (c.refusal) {
      ASSERT_FALSE(answer) << c.why;
      EXPECT_EQ(answer.error(), *c.refusal) << c.why;
    } else {
      EXPECT_TRUE(answer) << c.why << ": " << describe(answer);
    }
  }
  // The socket belongs to the shared fake, so its mode is restored for the tests that follow.
  ASSERT_EQ(::chmod(cmux_->socket_path().c_str(), 0600), 0);
  // Asking on behalf of the next user id tests the owner check without having to change the file's
  // owner, which would need privileges.
  EXPECT_EQ(trust_refusal(cmux_->socket_path(), ::geteuid() + 1),
            EndpointRefusal::untrusted("socket is owned by another user"));
  EXPECT_EQ(trust_refusal(cmux_->info_plist().string(), ::geteuid()),
            EndpointRefusal::untrusted("path is not a socket"));
}

// The candidates are the override, then the socket under the home folder, then the fixed path in
// /tmp. One that is absent leaves no refusal behind, so no_socket is the answer only if none was
// found and refused.
TEST_F(CmuxProtocol, CandidatesAreTriedInOrderAndTheLastRefusalStands) {
  namespace fs = std::filesystem;
  const fs::path home = cmux_->folder() / "home";
  fs::create_directories(home / ".local/state/cmux");
  const fs::path home_socket = home / ".local/state/cmux/cmux.sock";
  const auto euid = static_cast<std::uint32_t>(::geteuid());

  // Nothing at the trimmed override: nothing was refused.
  auto missing =
      handshake(SocketEnvironment{"  " + (cmux_->folder() / "absent.sock").string() + " \n",
                                  home.string(), euid},
                in(kPatience));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), EndpointRefusal::no_socket());
  // A padded override naming the fake is trimmed and used.
  EXPECT_TRUE(handshake(SocketEnvironment{" " + cmux_->socket_path() + "\t", std::nullopt, euid},
                        in(kPatience)));

  // The home candidate is a link to the fake: refused, and the fixed fallback after it
  // is absent, so the link's refusal stands.
  if (fs::exists(fs::symlink_status("/tmp/cmux.sock"))) GTEST_SKIP() << "/tmp/cmux.sock exists";
  // An override of blanks trims to nothing and counts as not set, so the search goes on to the
  // home folder.
  auto blank = SocketEnvironment{"   ", home.string(), euid};
  auto nothing = handshake(blank, in(kPatience));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), EndpointRefusal::no_socket());
  EXPECT_FALSE(candidate_present(blank));
  fs::create_symlink(cmux_->socket_path(), home_socket);
  // A link counts as present although the handshake will refuse it: this check only says that
  // something is there.
  EXPECT_TRUE(candidate_present(blank));
  auto linked = handshake(blank, in(kPatience));
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // link behind.
  fs::remove(home_socket);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), EndpointRefusal::untrusted("socket path is a symlink"));
}

// The limit is 103 bytes for the path, and it is enforced before connecting, so the longer path
// must leave the fake's request log unchanged.
TEST_F(CmuxProtocol, APathOverTheBoundIsNeverConnected) {
  namespace fs = std::filesystem;
  // Links to the fake's folder, named so that the socket path through them is 103 and
  // 104 bytes long; the kernel would take both.
  const std::string folder = cmux_->folder().string();
  const std::string tail = "/cmux.sock";
  for (std::size_t length : {std::size_t{103}, std::size_t{104}}) {
    // Pads the link name to reach the wanted length. With a folder path of 20 bytes and a target
    // of 103, that is 103 - 20 - 1 - 10 = 72 letters, the 1 being the slash and the 10 the tail.
    const std::string link =
        folder + "/" + std::string(length - folder.size() - 1 - tail.size(), 'l');
    fs::create_symlink(folder, link);
    const std::string path = link + tail;
    ASSERT_EQ(path.size(), length);
    const std::size_t before = cmux_->requests().size();
    auto reply = round_trip_on(path, "system.capabilities", nlohmann::json::object(), std::nullopt,
                               in(kPatience));
    // Removed before the checks, so that a failure does not leave the link in the fake's folder.
    fs::remove(link);
    if (length == 103) {
      EXPECT_TRUE(reply) << reply.error().debug();
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), EndpointRefusal::transport("socket path is not connectable"));
      EXPECT_EQ(cmux_->requests().size(), before) << "the fake was reached";
    }
  }
  EXPECT_EQ(round_trip_on("", "system.tree", tree_params(), std::nullopt, in(kPatience)).error(),
            EndpointRefusal::transport("socket path is not connectable"));
}

TEST_F(CmuxProtocol, APeerThatIsNotCmuxIsRefusedBeforeTheRequest) {
  // This test program listens: its executable is no cmux.app.
  const std::string path = (cmux_->folder() / "other.sock").string();
  // Nothing accepts on this socket: the connection completes in the listen backlog, which is
  // enough for the handshake to ask who the peer is.
  support::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte copies the terminating NUL.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  ::chmod(path.c_str(), 0600);
  auto answer =
      handshake(SocketEnvironment{path, std::nullopt, static_cast<std::uint32_t>(::geteuid())},
                in(kPatience));
  ::unlink(path.c_str());
  ASSERT_FALSE(answer);
  // The socket is ours and closed to others, so the path checks pass and it is the peer's identity
  // that gets it refused.
  EXPECT_EQ(answer.error(), EndpointRefusal::not_cmux());
  // Nobody listening: the connect fails with the system's words.
  auto gone = round_trip_on(path, "system.tree", tree_params(), std::nullopt, in(kPatience));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), EndpointRefusal::Kind::Transport);
  EXPECT_TRUE(gone.error().text().starts_with("connect failed: ")) << gone.error().debug();
}

// Uses a fake of its own because it restarts it. A handshake vouches for one process, so a request
// carrying the old pid must be refused even though the path still answers.
TEST(CmuxRestarted, TheNextRequestRefusesTheReplacedPeer) {
  FakeCmux cmux;
  ASSERT_TRUE(cmux.start());
  auto accepted = handshake(cmux.environment(), in(kPatience));
  ASSERT_TRUE(accepted) << accepted.error().debug();
  ASSERT_TRUE(cmux.start());  // a new cmux on the same socket
  ASSERT_NE(accepted->peer_pid, cmux.pid());
  // Carries the pid from the first handshake; with the new pid the request would go through.
  const EndpointCall call{accepted->socket_path, accepted->peer_pid, in(kPatience)};
  auto tree = round_trip_on(call, "system.tree", tree_params());
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), EndpointRefusal::replaced_endpoint());
  // Refused before anything was written to the new cmux.
  for (const auto& request : cmux.requests()) EXPECT_NE(request["method"], "system.tree");
}

// The version is read from a file, which can be replaced while the old program keeps running, so
// it counts only if the file is no newer than the process.
TEST(CmuxVersionTrust, AnInfoPlistNewerThanTheProcessGivesNoVersion) {
  FakeCmux cmux("1.2.3");
  ASSERT_TRUE(cmux.start());
  auto trusted = handshake(cmux.environment(), in(kPatience));
  ASSERT_TRUE(trusted) << trusted.error().debug();
  EXPECT_EQ(trusted->version, "1.2.3");
  // Changed after the process started: what the file says now is not what runs.
  const timespec later[2] = {{::time(nullptr) + 100, 0}, {::time(nullptr) + 100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, cmux.info_plist().c_str(), later, 0), 0);
  auto untrusted = handshake(cmux.environment(), in(kPatience));
  ASSERT_TRUE(untrusted) << untrusted.error().debug();
  // The handshake is still accepted and only the version is withheld, which turns off pasting
  // because delivery reports depend on it.
  EXPECT_EQ(untrusted->version, std::nullopt);
  EXPECT_EQ(adapter_facts(*untrusted, true, true).can_paste, 0);
}

}  // namespace
}  // namespace tarnwick::transports::cmux
