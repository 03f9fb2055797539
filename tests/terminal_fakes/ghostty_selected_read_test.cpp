// The in-process selected-terminal read against a fake Ghostty: a real sleeping process
// copied into a Ghostty.app bundle, listed by the application model with its real start
// time as launch date, and a fake Apple-event sender.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "src/transports/ghostty/native_probe.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/terminal_fakes/fake_apple_event_sender.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"

namespace tarnwick::transports::ghostty::native_probe {
namespace {

using platform::four_char_code;
using support::Json;
using testing::FakeAppleEventSender;
using namespace std::chrono_literals;

// Thirty-six characters with a hyphen at index 8. The bad-id tests derive their ids from it by
// dropping or adding a character or by moving that hyphen.
constexpr const char* kId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
// Every core may be busy: a read that should succeed gets a long bound.
constexpr auto kBound = 20s;

// Each test gets one live process, and the listing, bundle and sender around it can be replaced at
// will. The members are public because the failure table's lambdas reach them through a
// SelectedRead reference, and a derived test class may not use protected members that way.
class SelectedRead : public ::testing::Test {
 public:
  SelectedRead() : rig_(folder_.path() / "rig") {}

  // The start second has to be known before reset(), since the listing's launch date is computed
  // from it. A failed assertion here ends the setup early, so the pid and start are never used
  // half set.
  void SetUp() override {
    auto pid = rig_.start_application("Ghostty.app/Contents/MacOS/ghostty");
    ASSERT_TRUE(pid.has_value());
    pid_ = static_cast<std::uint32_t>(*pid);
    platform::LinuxProcessInfo processes;
    // Read from the running process rather than invented, because session ids carry this second
    // and the launch date is checked against it.
    auto start = lane::process_start_epoch_secs(processes, pid_);
    ASSERT_TRUE(start.has_value());
    start_ = *start;
    reset();
  }

  // A native build listed once, and a sender that knows the one terminal.
  void reset() {
    // Restores the files on disk as well as the in-memory fakes, so a bundle rewritten by an
    // earlier case does not leak into the next. The process, its pid and its start second are
    // kept.
    bundle(testing::info_plist("1.4.0", "20000", "Ghostty.sdef"),
           testing::native_scripting_definition());
    applications_ = std::make_shared<platform::InProcessApplications>();
    list_ghostty(pid_);
    // A new sender also starts with an empty record of sent events. The 4242 is the terminal's own
    // pid in the reply, distinct from pid_, which is Ghostty's.
    sender_ = std::make_shared<FakeAppleEventSender>(
        Json{{"terminals", Json::array({{{"id", kId}, {"pid", 4242}, {"tty", "/dev/ttys003"}}})}});
  }

  // Overwrites both files in place without touching the listing. Tests call it after reset() and
  // still see the new version, so the read takes it from disk at probe time.
  void bundle(const std::string& info, const std::string& definition) {
    testing::write_file(bundle_path() / "Contents" / "Info.plist", info);
    testing::write_file(bundle_path() / "Contents" / "Resources" / "Ghostty.sdef", definition);
  }
  std::filesystem::path bundle_path() const { return folder_.path() / "rig" / "Ghostty.app"; }

  // The listed instance; its launch date a fraction past the process's start second.
  void list_ghostty(std::uint32_t pid, double launch_offset = 0.25) {
    platform::RunningApplication ghostty;
    ghostty.pid = static_cast<std::int32_t>(pid);
    ghostty.bundle_identifier = "com.mitchellh.ghostty";
    ghostty.bundle_path = bundle_path().string();
    ghostty.launch_date = static_cast<double>(start_) + launch_offset;
    applications_->add(ghostty);
  }

  // For pid 812 started at 1700000000 the result is
  // "ghostty:com.mitchellh.ghostty:812-1700000000:" followed by the terminal id. The id is not
  // checked here, so tests can pass malformed ones.
  std::string session(std::string_view id = kId) const {
    return "ghostty:com.mitchellh.ghostty:" + std::to_string(pid_) + "-" + std::to_string(start_) +
           ":" + std::string(id);
  }

  // Built anew for each probe so that it picks up whatever applications_ and sender_ a test has
  // just swapped in. Only the sender of the system equipment is replaced.
  Equipment equipment() const {
    Equipment with = system_equipment(applications_);
    with.sender = sender_;
    return with;
  }

  // The answer has two levels: a value holds a JSON document, which may itself be an error
  // document such as {"error":-600}, while an error holds the plain failure text.
  Answer probe(const std::string& id, std::chrono::nanoseconds bound = kBound) {
    return execute({"probe", id}, bound, equipment());
  }

  // The result is compared as text, so key order and spacing matter. The terminals argument is
  // pasted in as raw JSON, and an empty string yields an empty array.
  std::string inventory(const std::string& version, const std::string& build, bool native,
                        const std::string& terminals) const {
    return "{\"pid\":" + std::to_string(pid_) + ",\"start\":" + std::to_string(start_) +
           ",\"version\":\"" + version + "\",\"build\":\"" + build +
           "\",\"native_api\":" + (native ? "true" : "false") + ",\"terminals\":[" + terminals +
           "]}";
  }

  // Must stay declared before rig_, whose constructor uses this folder's path; destruction then
  // runs in reverse, with the rig going first.
  support::TestFolder folder_;
  testing::FakeTerminalRig rig_;
  std::shared_ptr<platform::InProcessApplications> applications_;
  std::shared_ptr<FakeAppleEventSender> sender_;
  std::uint32_t pid_ = 0;
  std::uint64_t start_ = 0;
};

TEST_F(SelectedRead, ReadsAllPropertiesOfTheTerminalWithOneEvent) {
  auto answer = probe(session());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, inventory("1.4.0", "20000", true,
                               std::string("{\"id\":\"") + kId +
                                   "\",\"name\":\"\",\"cwd\":\"\",\"parent\":null,\"pid\":4242,"
                                   "\"tty\":\"/dev/ttys003\"}"));
  const auto sent = sender_->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event.event_class, four_char_code("core"));
  EXPECT_EQ(sent[0].event.event_id, four_char_code("getd"));
  EXPECT_EQ(sent[0].event.target_pid, static_cast<std::int32_t>(pid_));
  EXPECT_EQ(sent[0].options, 131'091u);
  // The send may take no longer than the whole read was given.
  EXPECT_LE(sent[0].timeout, std::chrono::duration<double>(kBound));
  // The direct parameter says what to read. Its seld field is pALL here, which fetches id, pid and
  // tty in one event, and the ID code on the measured build below.
  const auto* property = sent[0].event.parameter(four_char_code("----"));
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->kind, platform::AppleEventDescriptor::Kind::ObjectSpecifier);
  EXPECT_EQ(property->field(four_char_code("seld"))->code, four_char_code("pALL"));
}

// This build has no scripting definition, yet it still gets one event. The fake knows a pid and a
// tty, but only the id is asked for, so both come out as null and native_api is false.
TEST_F(SelectedRead, ReadsOnlyTheIdOnTheMeasuredBuild) {
  bundle(testing::info_plist("1.3.1", "15212", ""), "");
  auto answer = probe(session());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, inventory("1.3.1", "15212", false,
                               std::string("{\"id\":\"") + kId +
                                   "\",\"name\":\"\",\"cwd\":\"\",\"parent\":null,\"pid\":null,"
                                   "\"tty\":null}"));
  ASSERT_EQ(sender_->sent().size(), 1u);
  EXPECT_EQ(sender_->sent()[0]
                .event.parameter(four_char_code("----"))
                ->field(four_char_code("seld"))
                ->code,
            four_char_code("ID  "));
}

TEST_F(SelectedRead, AnswersAnUnknownBuildWithoutATerminalOrAnEvent) {
  bundle(testing::info_plist("1.2.0", "100", ""), "");
  auto answer = probe(session());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, inventory("1.2.0", "100", false, ""));
  // A scripting definition with the tty declared twice is not the native interface.
  const std::string tty = R"(<property name="tty" code="Gtty" type="text" access="r"/>)";
  std::string twice = testing::native_scripting_definition();
  // If the tty declaration were missing from the definition, find would return npos and replace
  // would throw, so the test cannot pass on an unchanged definition.
  twice.replace(twice.find(tty), tty.size(), tty + tty);
  bundle(testing::info_plist("1.4.0", "20000", "Ghostty.sdef"), twice);
  answer = probe(session());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, inventory("1.4.0", "20000", false, ""));
  // The sender was not replaced in between, so this covers both probes.
  EXPECT_TRUE(sender_->sent().empty());
}

TEST_F(SelectedRead, AnswersErrorDocumentsWithoutSendingForBadIds) {
  const std::string id35 = std::string(kId).substr(1);
  const std::string id37 = std::string(kId) + "0";
  std::string hyphen = kId;
  // Turns "0a1b2c3d-4e5f" into "0a1b2c3d4-e5f": the length stays right and only the hyphen's place
  // is wrong.
  std::swap(hyphen[8], hyphen[9]);
  const std::string other_launch = "ghostty:com.mitchellh.ghostty:" + std::to_string(pid_) + "-" +
                                   std::to_string(start_ - 1) + ":" + kId;
  // The last id lacks the pid and start part altogether. All five get an answer with an error
  // document, not the failure text.
  for (const std::string& id : {session(id35), session(id37), session(hyphen), other_launch,
                                std::string("ghostty:com.mitchellh.ghostty:") + kId}) {
    auto answer = probe(id);
    ASSERT_TRUE(answer.has_value()) << id;
    EXPECT_EQ(*answer, R"({"error":-1728})") << id;
  }
  EXPECT_TRUE(sender_->sent().empty());
}

// The expected codes fall into groups: -600 when no listed instance fits, -1728 when the terminal
// does not match, 0 when the state or reply cannot be used, and otherwise the code Ghostty or the
// system gave.
TEST_F(SelectedRead, AnswersTheCodeOfEachFailure) {
  struct Case {
    const char* why;
    std::function<void(SelectedRead&)> arrange;
    std::string document;
  };
  const Case cases[] = {
      {"no Ghostty",
       [](SelectedRead& t) { t.applications_->remove(static_cast<std::int32_t>(t.pid_)); },
       R"({"error":-600})"},
      {"two instances", [](SelectedRead& t) { t.list_ghostty(1); }, R"({"error":0})"},
      {"a terminated instance",
       [](SelectedRead& t) {
         // This edits a copy, so the change takes effect only once add() puts it back under the
         // same pid.
         auto ghostty = *t.applications_->find(static_cast<std::int32_t>(t.pid_));
         ghostty.terminated = true;
         t.applications_->add(ghostty);
       },
       R"({"error":-600})"},
      {"a launch date of another second", [](SelectedRead& t) { t.list_ghostty(t.pid_, 3.5); },
       R"({"error":-600})"},
      {"no launch date",
       [](SelectedRead& t) {
         auto ghostty = *t.applications_->find(static_cast<std::int32_t>(t.pid_));
         ghostty.launch_date.reset();
         t.applications_->add(ghostty);
       },
       R"({"error":0})"},
      {"a scripting-definition name with a slash",
       [](SelectedRead& t) {
         t.bundle(testing::info_plist("1.4.0", "20000", "a/Ghostty.sdef"),
                  testing::native_scripting_definition());
       },
       R"({"error":0})"},
      {"a terminal Ghostty does not know",
       [](SelectedRead& t) { t.sender_ = std::make_shared<FakeAppleEventSender>(); },
       R"({"error":-1728})"},
      {"another terminal's id in the reply",
       [](SelectedRead& t) {
         // The fake finds the terminal by the requested id but replies with "x". The read compares
         // the two and treats a mismatch like an unknown terminal.
         t.sender_ = std::make_shared<FakeAppleEventSender>(
             Json{{"terminals",
                   Json::array(
                       {{{"id", kId}, {"answer_id", "x"}, {"pid", 1}, {"tty", "/dev/ttys1"}}})}});
       },
       R"({"error":-1728})"},
      {"a reply without the tty",
       [](SelectedRead& t) {
         // A native reply must carry the tty. Its absence is an error here, not a null as on the
         // measured build.
         t.sender_ = std::make_shared<FakeAppleEventSender>(
             Json{{"terminals", Json::array({{{"id", kId}, {"pid", 1}}})}});
       },
       R"({"error":0})"},
      {"a negative pid",
       [](SelectedRead& t) {
         t.sender_ = std::make_shared<FakeAppleEventSender>(
             Json{{"terminals", Json::array({{{"id", kId}, {"pid", -5}, {"tty", "/dev/ttys1"}}})}});
       },
       R"({"error":0})"},
      {"a refusal",
       [](SelectedRead& t) {
         // Here the event is delivered and the reply carries the error number; fail_with below
         // makes the send itself fail.
         t.sender_ = std::make_shared<FakeAppleEventSender>(Json{{"errn", -1719}});
       },
       R"({"error":-1719})"},
      {"automation not allowed",
       [](SelectedRead& t) {
         t.sender_->fail_with({"NSOSStatusErrorDomain", -1743});
       },
       R"({"error":-1743})"},
      {"a send error of another domain",
       [](SelectedRead& t) {
         // Only codes of the OS status domain are passed on, so this 4 is reported as 0.
         t.sender_->fail_with({"NSCocoaErrorDomain", 4});
       },
       R"({"error":0})"},
      {"an OS status beyond 32 bits",
       [](SelectedRead& t) {
         // The value is 1099511627776, which no 32-bit status can hold, so 0 is reported in its
         // place.
         t.sender_->fail_with({"NSOSStatusErrorDomain", 1LL << 40});
       },
       R"({"error":0})"},
  };
  for (const auto& c : cases) {
    // Must come before arrange, which alters the fresh state; it also undoes the previous case.
    reset();
    c.arrange(*this);
    auto answer = probe(session());
    ASSERT_TRUE(answer.has_value()) << c.why << ": " << answer.error();
    EXPECT_EQ(*answer, c.document) << c.why;
  }
}

TEST_F(SelectedRead, AnIdOfAnotherLaunchIsAnsweredBeforeTheBundleIsRead) {
  auto ghostty = *applications_->find(static_cast<std::int32_t>(pid_));
  // Without a bundle path, a read that gets as far as the bundle answers 0. A -1728 therefore
  // shows that the id was rejected earlier.
  ghostty.bundle_path.reset();
  applications_->add(ghostty);
  const std::string other_launch = "ghostty:com.mitchellh.ghostty:" + std::to_string(pid_) + "-" +
                                   std::to_string(start_ + 1) + ":" + kId;
  const std::pair<std::string, std::string> cases[] = {
      {other_launch, R"({"error":-1728})"},
      {session(std::string(kId).substr(1)), R"({"error":-1728})"},
      {session(), R"({"error":0})"},  // this launch's id, but no bundle to read
  };
  for (const auto& [id, document] : cases) {
    auto answer = probe(id);
    ASSERT_TRUE(answer.has_value()) << id << ": " << answer.error();
    EXPECT_EQ(*answer, document) << id;
  }
  EXPECT_TRUE(sender_->sent().empty());
}

// An exception from the sender must not escape the worker or become an error document; the caller
// gets the fixed failure text.
TEST_F(SelectedRead, AFaultInsideTheReadIsTheFailureTextAndFreesTheFlag) {
  sender_->throw_on_send();
  auto answer = probe(session());
  // Asks for error() only when there is no value, and an unexpected success shows up as "answered"
  // in the mismatch.
  EXPECT_EQ(answer.has_value() ? std::string("answered") : std::string(answer.error()),
            kSelectedReadFailure);
  // The worker's guard freed the flag: the next read goes ahead.
  EXPECT_FALSE(busy());
  // Swaps the throwing sender for a working one.
  reset();
  auto again = probe(session());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_NE(again->find(kId), std::string::npos);
}

// The listing and the id are both good here, so the -600 comes from the system sender, which this
// test leaves in place.
TEST_F(SelectedRead, OnLinuxTheSystemSenderFindsNoGhostty) {
  Equipment with = system_equipment(applications_);
  auto answer = execute({"probe", session()}, kBound, with);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, R"({"error":-600})");
}

TEST_F(SelectedRead, RefusesOtherArgumentsAndAnExhaustedBound) {
  const std::vector<std::vector<std::string>> bad = {
      {}, {"probe"}, {"scan", session()}, {"probe", session(), "extra"}};
  for (const auto& args : bad) {
    auto answer = execute(args, kBound, equipment());
    EXPECT_EQ(answer.has_value() ? std::string("answered") : std::string(answer.error()),
              kSelectedReadFailure);
  }
  // Zero and negative bounds leave no time to read, and adding the largest one to a current clock
  // time would overflow.
  for (auto bound : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1),
                     std::chrono::nanoseconds::max()}) {
    auto answer = probe(session(), bound);
    EXPECT_EQ(answer.has_value() ? std::string("answered") : std::string(answer.error()),
              kSelectedReadFailure);
  }
  EXPECT_FALSE(busy());
  EXPECT_TRUE(sender_->sent().empty());
}

TEST_F(SelectedRead, RefusesASecondReadWhileTheFirstWorkerWaits) {
  sender_->hold();
  // Long enough for the worker to reach Ghostty on a busy machine; the held sender keeps
  // it waiting past the caller's deadline.
  auto first = probe(session(), 5s);
  EXPECT_EQ(first.has_value() ? std::string("answered") : std::string(first.error()),
            kSelectedReadFailure);
  // The worker still waits on Ghostty: the flag stays taken and a second read fails at once.
  ASSERT_TRUE(busy());
  const auto before = std::chrono::steady_clock::now();
  // This probe has the full 20 second bound, so returning in under 5 shows it was refused by the
  // flag and did not wait for a deadline.
  auto second = probe(session());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(second.has_value() ? std::string("answered") : std::string(second.error()),
            kSelectedReadFailure);
  // The held event is already recorded, so a count of one means the second read never reached the
  // sender.
  EXPECT_EQ(sender_->sent().size(), 1u);

  // The worker finishes on its own thread after this, so the flag is polled for up to the bound
  // instead of being checked at once.
  sender_->release();
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (busy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(busy());
  auto third = probe(session());
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_NE(third->find(kId), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::transports::ghostty::native_probe
