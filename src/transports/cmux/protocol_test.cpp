// The cmux protocol's pure parts: candidates, refusal texts, peer names, versions,
// reply readers and the scan's health reading.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/transports/cmux/endpoint_refusal.hpp"
#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/peer_process.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/scan_once.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "support/json.hpp"

namespace tarnwick::transports::cmux {
namespace {}  // namespace

// Failures name the refusal as the lanes write it.
void PrintTo(const EndpointRefusal& refusal, std::ostream* out) { *out << refusal.debug(); }

namespace {

// One environment and the exact list expected from it; why is printed when the row fails.
struct CandidatesCase {
  const char* why;
  std::optional<std::string> socket_override;
  std::optional<std::string> home;
  std::vector<std::string> candidates;
};

// Order is part of the contract, as the vectors are compared element by element: the socket under
// the home directory comes before the one in /tmp. A usable override replaces both instead of
// being put in front of them.
TEST(SocketCandidates, TrimTheOverrideOrFallBackToHomeThenTmp) {
  const CandidatesCase cases[] = {
      {"no override",
       std::nullopt,
       "/home/me",
       {"/home/me/.local/state/cmux/cmux.sock", "/tmp/cmux.sock"}},
      {"a blank override counts as none",
       " \t\n",
       "/home/me",
       {"/home/me/.local/state/cmux/cmux.sock", "/tmp/cmux.sock"}},
      {"a padded override is the only candidate, trimmed",
       "  /run/c.sock\t",
       "/home/me",
       {"/run/c.sock"}},
      {"without a home only the fixed fallback", std::nullopt, std::nullopt, {"/tmp/cmux.sock"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(socket_candidates(SocketEnvironment{c.socket_override, c.home, 501}), c.candidates)
        << c.why;
  }
}

// debug is the form that quotes and escapes its argument, while kind and reason are what the scan
// reports for the same refusal.
struct RefusalCase {
  EndpointRefusal refusal;
  std::string debug;
  core::SocketResultKind kind;
  std::string reason;
};

TEST(EndpointRefusal, DebugFormAndScanOutcome) {
  using Kind = core::SocketResultKind;
  const RefusalCase cases[] = {
      {EndpointRefusal::no_socket(), "NoSocket", Kind::NoServer, ""},
      {EndpointRefusal::untrusted("socket path is a symlink"),
       R"(Untrusted("socket path is a symlink"))", Kind::Failed, "socket path is a symlink"},
      {EndpointRefusal::not_cmux(), "NotCmux", Kind::Failed,
       "endpoint did not answer as the cmux socket protocol"},
      {EndpointRefusal::access_denied(), "AccessDenied", Kind::PermissionDenied, ""},
      {EndpointRefusal::missing_method("system.tree"), R"(MissingMethod("system.tree"))",
       Kind::Failed, "cmux socket does not offer system.tree"},
      {EndpointRefusal::unsupported_version(3), "UnsupportedVersion(Some(3))", Kind::Failed,
       "cmux socket protocol version 3 is not supported"},
      {EndpointRefusal::unsupported_version(std::nullopt), "UnsupportedVersion(None)", Kind::Failed,
       "cmux socket did not report a protocol version"},
      {EndpointRefusal::replaced_endpoint(), "ReplacedEndpoint", Kind::Failed,
       "cmux socket peer was replaced during the request"},
      // Quotes, backslashes and control characters are escaped in the debug form only.
      {EndpointRefusal::unconfirmed_after_write("said \"no\"\\\n\x01"),
       R"(UnconfirmedAfterWrite("said \"no\"\\\n\u{1}"))", Kind::Failed, "said \"no\"\\\n\x01"},
      {EndpointRefusal::transport("connect failed: No such file or directory"),
       R"(Transport("connect failed: No such file or directory"))", Kind::Failed,
       "connect failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.refusal.debug(), c.debug);
    const core::SocketOutcome outcome = refusal_reason(c.refusal);
    // The extra parentheses keep the macro from splitting the braced initialiser at its comma.
    // These refusals belong to the transport as a whole, so each row expects the same socket
    // reference.
    EXPECT_EQ(outcome.socket, (core::SocketRef{"cmux://transport", "cmux"})) << c.debug;
    EXPECT_EQ(outcome.result, c.kind) << c.debug;
    EXPECT_EQ(outcome.detail, c.reason) << c.debug;
  }
}

// executable is optional because a process's path may be unknown, which must count as not being
// cmux.
struct PeerCase {
  const char* name;
  std::optional<std::string> executable;
  bool cmux;
};

// The name and the path must both match. The path is judged by its last four pieces, with empty
// ones ignored, which is why doubled and trailing slashes still pass. A ".." is not resolved: in
// the Frameworks row the piece before MacOS is ".." and not Contents, so the row fails although
// the path could lead to the same file.
TEST(ProcessLooksLikeCmux, OnlyTheApplicationsOwnExecutable) {
  const PeerCase cases[] = {
      {"cmux", "/Applications/cmux.app/Contents/MacOS/cmux", true},
      {"cmux", "/Applications//cmux.app/Contents/MacOS/cmux", true},  // doubled slash
      {"cmux", "cmux.app/Contents/MacOS/cmux", true},                 // exactly four pieces
      {"cmux", "/Applications/cmux.app/Contents/MacOS/cmux/", true},  // a trailing slash
      {"cmux Helper", "/Applications/cmux.app/Contents/MacOS/cmux", false},
      {"cmux", "/Applications/cmux.app/Contents/Frameworks/cmux Helper.app/../MacOS/cmux", false},
      {"cmux", std::nullopt, false},
      {"", "/Applications/cmux.app/Contents/MacOS/cmuxd", false},
      {"cmux", "/Applications/cmux.app/Contents/macos/cmux", false},  // case matters
      {"cmux", "/Applications/Cmux.app/Contents/MacOS/cmux", false},
      {"cmux", "Contents/MacOS/cmux", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_looks_like_cmux(c.name, c.executable), c.cmux)
        << c.name << " " << c.executable.value_or("(none)");
  }
}

// Numbers are compared from the left, so 0.66.0 passes although its last number is below 1. Two or
// four numbers, a sign, a suffix or an empty piece make the version unreadable, and unreadable
// means no delivery report. 4294967295 is the largest 32-bit unsigned value and passes; one more
// overflows and is refused, not wrapped round to 0.
TEST(VersionReportsDelivery, ThreePlainNumbersFrom0651) {
  const std::pair<std::string, bool> cases[] = {
      {"0.65.1", true},          {"1.0.0", true},
      {"0.66.0", true},          {"0.65.0", false},
      {"0.65", false},           {"0.65.1.2", false},
      {"0.65.1-beta", false},    {"0.64.9", false},
      {"0..1", false},           {"", false},
      {"+1.0.0", false},         {"0.65.4294967296", false},
      {"0.65.4294967295", true},
  };
  for (const auto& [version, reports] : cases) {
    EXPECT_EQ(version_reports_delivery(version), reports) << version;
  }
  // A handshake without a version answers false as well, which is the value that makes
  // paste_admitted decline before any text is sent.
  CmuxHandshake without_version;
  EXPECT_FALSE(version_reports_delivery(without_version));
}

// The two handshakes are opposites, so each of the six flags is seen both set and clear. In the
// first, the four ones come from the matching generation, version 0.65.1, surface.read_text and
// surface.focus; in the second, the two ones come from the window flag and surface.send_key.
// "Surface.Focus" sets nothing there.
TEST(AdapterFacts, SixFlagsInOrder) {
  CmuxHandshake accepted;
  accepted.version = "0.65.1";
  accepted.methods = {"system.tree", "surface.read_text", "surface.focus"};
  EXPECT_EQ(adapter_facts(accepted, true, false), (core::NativeAdapterFacts{1, 0, 1, 0, 1, 1}));
  accepted.version.reset();
  accepted.methods = {"system.tree", "surface.send_key", "Surface.Focus"};  // names are exact
  EXPECT_EQ(adapter_facts(accepted, false, true), (core::NativeAdapterFacts{0, 1, 0, 1, 0, 0}));
}

// One reply and what five readers should make of it. The last two flags are not opposites: both
// are false when the reply names no surface, or when it cannot be used at all.
struct ReaderCase {
  const char* reply;
  bool id_matches;  // id "surface.focus"
  bool ok;
  bool has_result;
  bool result_for;       // surface "S1"
  bool another_surface;  // surface "S1"
};

TEST(ReplyReaders, ReadOnlyWhatIsThereWithTheRightType) {
  const ReaderCase cases[] = {
      {R"({"id":"surface.focus","ok":true,"result":{"surface_id":"S1"}})", true, true, true, true,
       false},
      {R"({"id":"surface.focus","ok":true,"result":{"surface_id":"S2"}})", true, true, true, false,
       true},
      // A result of any type counts as a result; without a surface id it names none.
      {R"({"id":"surface.focus","ok":true,"result":null})", true, true, true, false, false},
      {R"({"id":"surface.focus","ok":"true","result":{"surface_id":"S1"}})", true, false, false,
       false, false},
      {R"({"id":"surface.focus","ok":false,"result":{"surface_id":"S2"}})", true, false, false,
       false, false},
      {R"({"id":"system.tree","ok":true,"result":{"surface_id":"S2"}})", false, true, true, false,
       false},
      {R"({"id":"surface.focus","ok":true,"result":{"surface_id":7}})", true, true, true, false,
       false},
      {R"({"id":"surface.focus","ok":true})", true, true, false, false, false},
      {"not json", false, false, false, false, false},
      // A key given twice is refused rather than guessed at.
      {R"({"id":"surface.focus","ok":true,"ok":false,"result":{}})", false, false, false, false,
       false},
  };
  // Each reader gets the raw text and parses it on its own, so even "not json" has to give five
  // plain negatives without throwing.
  for (const auto& c : cases) {
    EXPECT_EQ(reply_id_matches(c.reply, "surface.focus"), c.id_matches) << c.reply;
    EXPECT_EQ(reply_reports_ok(c.reply), c.ok) << c.reply;
    EXPECT_EQ(ok_result(c.reply).has_value(), c.has_result) << c.reply;
    EXPECT_EQ(ok_result_for(c.reply, "S1", "surface.focus").has_value(), c.result_for) << c.reply;
    EXPECT_EQ(reply_reported_another_surface(c.reply, "S1", "surface.focus"), c.another_surface)
        << c.reply;
  }
}

// The exact text is compared; dump() without an indent writes no white space.
TEST(ParameterBuilders, CompactWithSortedKeys) {
  EXPECT_EQ(tree_params().dump(), R"({"all_windows":true})");
  EXPECT_EQ(surface_params("S1").dump(), R"({"surface_id":"S1"})");
}

// Both ids must be well-formed UUIDs, because surface_health turns down anything else. Their
// letters matter too: an id of digits alone could not show that case is ignored.
constexpr const char* kWorkspace = "1a1a1a1a-0000-4000-8000-00000000001a";
constexpr const char* kSurface = "3a3a3a3a-0000-4000-8000-00000000003a";

// listed is nullopt when the whole answer must be rejected, which differs from an empty list, a
// valid answer for a workspace without surfaces.
struct HealthCase {
  const char* why;
  std::string result;  // the reply's result, or a whole reply when it starts with "!"
  std::optional<std::vector<std::pair<std::string, bool>>> listed;
};

// One bad entry discards the entire answer instead of being skipped. The type decides how a null
// in_window is read: for a browser it becomes false, for a terminal it spoils the answer, and
// leaving the field out spoils it even for a browser. The two spellings of the same UUID count as
// a duplicate, so that list is refused although both entries agree.
TEST(SurfaceHealth, TakesAWholeUsableAnswerOrNone) {
  using Listed = std::vector<std::pair<std::string, bool>>;
  const std::string ws = kWorkspace;
  const std::string s = kSurface;
  const std::string upper = "3A3A3A3A-0000-4000-8000-00000000003A";
  const std::string other = "3b3b3b3b-0000-4000-8000-00000000003b";
  const HealthCase cases[] = {
      {"terminal and browser",
       R"({"workspace_id":")" + ws + R"(","surfaces":[{"id":")" + s +
           R"(","type":"terminal","in_window":false},{"id":")" + other +
           R"(","type":"browser","in_window":null}]})",
       Listed{{s, false}, {other, false}}},
      {"the workspace id in another case",
       R"({"workspace_id":"1A1A1A1A-0000-4000-8000-00000000001A","surfaces":[]})", Listed{}},
      {"a surface listed twice, differing in case",
       R"({"workspace_id":")" + ws + R"(","surfaces":[{"id":")" + s +
           R"(","type":"terminal","in_window":true},{"id":")" + upper +
           R"(","type":"terminal","in_window":true}]})",
       std::nullopt},
      {"a terminal without a boolean in_window",
       R"({"workspace_id":")" + ws + R"(","surfaces":[{"id":")" + s +
           R"(","type":"terminal","in_window":null}]})",
       std::nullopt},
      {"in_window missing",
       R"({"workspace_id":")" + ws + R"(","surfaces":[{"id":")" + s + R"(","type":"browser"}]})",
       std::nullopt},
      {"a surface id that is not a UUID",
       R"({"workspace_id":")" + ws +
           R"(","surfaces":[{"id":"surface-1","type":"terminal","in_window":true}]})",
       std::nullopt},
      {"another workspace", R"({"workspace_id":")" + other + R"(","surfaces":[]})", std::nullopt},
      {"surfaces not an array", R"({"workspace_id":")" + ws + R"(","surfaces":{}})", std::nullopt},
      {"a reply to another method",
       R"(!{"id":"system.tree","ok":true,"result":{"workspace_id":")" + ws + R"(","surfaces":[]}})",
       std::nullopt},
      {"not ok", R"(!{"id":"surface.health","ok":false})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string sent_method;
    std::string sent_params;
    // Stands in for the socket: it records what was asked and returns the row's reply. A row's
    // result is normally wrapped in an ok envelope for surface.health; a leading "!" is cut off
    // and the rest is sent as it stands, so that the envelope itself can be wrong.
    const CallRequest request =
        [&](const EndpointCall&, std::string_view method,
            const nlohmann::json& params) -> support::Result<PeerReply, EndpointRefusal> {
      sent_method = method;
      sent_params = params.dump();
      if (c.result.starts_with("!")) return PeerReply{c.result.substr(1), 7};
      return PeerReply{R"({"id":"surface.health","ok":true,"result":)" + c.result + "}", 7};
    };
    EXPECT_EQ(surface_health(EndpointCall{"/s", 7, {}}, request, ws), c.listed) << c.why;
    // Checked for the rejected rows too, which shows that they fail on the reply and not because
    // the request was malformed or left out.
    EXPECT_EQ(sent_method, "surface.health");
    EXPECT_EQ(sent_params, R"({"workspace_id":")" + ws + R"("})");
  }
  // A refused request, and a workspace id that is not a UUID (never sent).
  int sent = 0;
  // Counts its calls, so that a request that was refused can be told from one that was never made,
  // as both give nullopt.
  const CallRequest refused =
      [&](const EndpointCall&, std::string_view,
          const nlohmann::json&) -> support::Result<PeerReply, EndpointRefusal> {
    ++sent;
    return support::unexpected(EndpointRefusal::replaced_endpoint());
  };
  EXPECT_EQ(surface_health(EndpointCall{"/s", 7, {}}, refused, ws), std::nullopt);
  EXPECT_EQ(surface_health(EndpointCall{"/s", 7, {}}, refused, "workspace"), std::nullopt);
  // The first call reached the request and raised the count to 1; the id "workspace" was turned
  // down beforehand, so the count stays there.
  EXPECT_EQ(sent, 1);
}

TEST(WorkspaceSocket, AddressedAndLabelledByTheWorkspace) {
  EXPECT_EQ(workspace_socket(kWorkspace),
            (core::SocketRef{std::string("cmux://") + kWorkspace, kWorkspace}));
}

}  // namespace
}  // namespace tarnwick::transports::cmux
