// The pane injector against real tmux servers on private sockets.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include "src/exec/command_runner.hpp"
#include "src/exec/run.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/probe_job.hpp"
#include "support/test_folder.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::HasSubstr;

class InjectorTmux : public ::testing::Test {
 protected:
  InjectorTmux() {
    start(inner_, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"});
    // No "window-size manual": this tmux (3.3a) exits as soon as a client attaches with it.
    pane_ = trim(tmux(inner_, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout);
  }
  ~InjectorTmux() override {
    for (const auto& socket : servers_) tmux(socket, {"kill-server"});
  }

  static exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
    std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
    args.insert(args.end(), command.begin(), command.end());
    return exec::run("tmux", args, std::nullopt, 5s);
  }
  void start(const std::string& socket, std::vector<std::string> command) {
    servers_.push_back(socket);
    exec::Bounded started = tmux(socket, command);
    ASSERT_TRUE(started.succeeded()) << started.stderr;
  }
  static std::string trim(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string screen() { return tmux(inner_, {"capture-pane", "-p", "-J", "-t", pane_}).stdout; }
  TmuxTarget target() const { return TmuxTarget{inner_, pane_}; }

  // A server of its own with one `width` x `height` pane running `command`, with room
  // in its history for the longest payload.
  TmuxTarget layout(const std::string& name, int width, int height,
                    std::vector<std::string> command) {
    const std::string socket = folder_ / name;
    std::vector<std::string> start = {"start-server",  ";",      "set-option", "-g",
                                      "history-limit", "100000", ";"};
    const std::vector<std::string> session = {
        "new-session",         "-d", "-s", "main", "-x", std::to_string(width), "-y",
        std::to_string(height)};
    start.insert(start.end(), session.begin(), session.end());
    start.insert(start.end(), command.begin(), command.end());
    servers_.push_back(socket);
    exec::Bounded started = tmux(socket, start);
    EXPECT_TRUE(started.succeeded()) << started.stderr;
    return TmuxTarget{
        socket, trim(tmux(socket, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout)};
  }
  // Waits until cat runs in the pane and tmux has drawn everything before it, which
  // leaves the cursor on row `cursor_row`.
  static void wait_for_pane(const TmuxTarget& pane, int cursor_row) {
    const std::string ready = "cat " + std::to_string(cursor_row);
    std::string seen;
    for (int i = 0; i < 250; ++i) {
      seen = trim(tmux(pane.socket_path, {"display-message", "-p", "-t", pane.pane_id,
                                          "#{pane_current_command} #{cursor_y}"})
                      .stdout);
      if (seen == ready) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the pane shows " << seen << ", not " << ready;
  }
  // A pane running cat whose screen shows an earlier copy of `payload` on its top rows
  // and filler lines below it, with the cursor on the last row; `history` lines were
  // printed before the copy and have scrolled into the history.
  TmuxTarget copy_on_top(int width, int height, const std::string& payload, int history) {
    int copy_rows = 0;
    for (std::string_view rest = payload;;) {
      const std::size_t end = rest.find('\n');
      const auto length = static_cast<int>(rest.substr(0, end).size());
      copy_rows += std::max(1, (length + width - 1) / width);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    const int filler = height - 1 - copy_rows;
    const TmuxTarget pane =
        layout("layout-" + std::to_string(++layouts_), width, height,
               {"sh", "-c", "seq 1 \"$1\"; printf '%s\\n' \"$2\"; seq 1 \"$3\"; exec cat", "sh",
                std::to_string(history), payload, std::to_string(filler)});
    wait_for_pane(pane, height - 1);
    return pane;
  }
  // Numbered lines of 79 characters, cut to `size` bytes; no line ends in a space.
  static std::string numbered_lines(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
      text += fmt::format("line {:06} ", line) +
              std::string(67, static_cast<char>('a' + line % 26)) + "\n";
    }
    text.resize(size);
    text.back() = 'z';
    return text;
  }

  // Attaches a client to the inner server from a pane of an outer server.
  void attach_client() {
    start(outer_, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux", "-f",
                   "/dev/null", "-S", inner_, "attach-session", "-t", "main"});
    for (int i = 0; i < 100 && tmux(inner_, {"list-clients"}).stdout.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(tmux(inner_, {"list-clients"}).stdout.empty());
  }

  TestFolder folder_;
  std::string inner_ = folder_ / "inner";
  std::string outer_ = folder_ / "outer";
  std::string pane_;
  std::vector<std::string> servers_;
  int layouts_ = 0;
  std::shared_ptr<const support::ClockPort> clock_ = std::make_shared<support::SystemClock>();
  PaneInjector injector_{std::make_shared<const std::string>("tmux"), clock_};
};

// A path long enough to wrap in a 30-column pane.
const std::string kLongPath = "/tmp/tarnwick/captures/cap-0123456789.png";

TEST_F(InjectorTmux, PastesReadsBackAndPressesEnter) {
  const std::string payload = "-n '/tmp/shot one.png'";
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-1", payload),
            Outcome{Outcome::Performed{}});
  EXPECT_THAT(screen(), HasSubstr(payload));
  // The buffer is gone again.
  EXPECT_THAT(tmux(inner_, {"list-buffers"}).stdout, ::testing::Not(HasSubstr("tarnwick-")));
  EXPECT_EQ(injector_.send_enter(target()), Outcome{Outcome::Performed{}});
  // The same payload once more, with the first copy still on screen, is confirmed too.
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-2", payload),
            Outcome{Outcome::Performed{}});
}

// Long texts and texts that look like options reach the pane as they are: tmux takes
// the payload on its standard input, never on its command line.
TEST_F(InjectorTmux, LongPayloadsAndLeadingDashesArriveWholeAndAreConfirmed) {
  struct Case {
    const char* why;
    std::string payload;
  };
  const Case cases[] = {
      {"20,000 bytes, past tmux's limit for one command", numbered_lines(20'000)},
      {"200,000 bytes", numbered_lines(200'000)},
      {"a leading dash", "-n --help '/tmp/shot one.png'"},
  };
  int request = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The pane shows exactly what it receives: no echo, no line editing.
    const TmuxTarget pane = layout("long-" + std::to_string(request), 100, 30,
                                   {"sh", "-c", "stty -echo -icanon; exec cat"});
    wait_for_pane(pane, 0);
    EXPECT_EQ(
        injector_.paste(pane, "tarnwick-port-request-" + std::to_string(++request), c.payload),
        Outcome{Outcome::Performed{}});
    const std::string shown = tarnwick::testing::without_trailing_blanks(
        tmux(pane.socket_path, {"capture-pane", "-p", "-J", "-S", "-", "-t", pane.pane_id}).stdout);
    EXPECT_NE(shown.find(c.payload), std::string::npos);
  }
}

// The pane scrolls while the paste arrives, pushing the first row of an earlier copy of
// the same text off the screen: the new copy still counts.
TEST_F(InjectorTmux, APasteThatScrollsAnEarlierCopyOffTheScreenIsConfirmed) {
  struct Case {
    const char* why;
    int width;
    int height;
    std::string payload;
  };
  const Case cases[] = {
      {"30 x 3, the copy wrapped over the top two rows", 30, 3, kLongPath},
      {"80 x 24, the screen full", 80, 24,
       "Analyze this screenshot and help me address the issue:\n" + kLongPath},
  };
  int request = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TmuxTarget pane = copy_on_top(c.width, c.height, c.payload, 0);
    EXPECT_EQ(
        injector_.paste(pane, "tarnwick-port-request-" + std::to_string(++request), c.payload),
        Outcome{Outcome::Performed{}});
  }
}

// A paste-buffer that exits 0 without pasting leaves the earlier copy alone on the pane.
TEST_F(InjectorTmux, ACopyAlreadyOnThePaneDoesNotConfirmAPasteThatNeverArrived) {
  const TmuxTarget pane = copy_on_top(30, 3, kLongPath, 0);
  const exec::CommandRunner real = exec::system_command_runner();
  PaneInjector swallowing(
      std::make_shared<const std::string>("tmux"), clock_,
      [real](const std::string& program, const std::vector<std::string>& args,
             std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        if (FakeRunner::command_of(program, args) == "paste-buffer") {
          return exited(0);
        }
        return real(program, args, input, timeout);
      });
  EXPECT_EQ(swallowing.paste(pane, "tarnwick-port-request-30", kLongPath),
            (Outcome{Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared "
                                          "on the pane by the time Tarnwick had to answer"}}));
}

// A server that stops answering when the paste (or the Enter) reaches it, and goes on
// after the act has ended: tmux runs the commands it was sent once it resumes, though
// their client is long gone. The outcome says the text (or the Enter) may still arrive,
// never that nothing was sent or that a copy stays in the buffer; then both arrive.
TEST_F(InjectorTmux, AServerThatStallsMidActMayStillDeliverAndSaysSo) {
  const std::string server_pid = trim(tmux(inner_, {"display-message", "-p", "#{pid}"}).stdout);
  ASSERT_FALSE(server_pid.empty());
  const pid_t server = std::stoi(server_pid);
  // However the test ends, the server goes on, so that it can be killed.
  struct Resumed {
    pid_t pid;
    ~Resumed() { ::kill(pid, SIGCONT); }
  } resumed{server};
  const exec::CommandRunner real = exec::system_command_runner();
  // The server stops just before the named command is sent to it.
  auto stalling = [&](std::string at) {
    return PaneInjector(
        std::make_shared<const std::string>("tmux"), clock_,
        [real, server, at](const std::string& program, const std::vector<std::string>& args,
                           std::optional<std::string_view> input,
                           std::chrono::nanoseconds timeout) {
          if (FakeRunner::command_of(program, args) == at) ::kill(server, SIGSTOP);
          return real(program, args, input, timeout);
        });
  };
  auto resume_and_wait_for = [&](const std::function<bool(const std::string&)>& shown) {
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    std::string seen;
    for (int i = 0; i < 500; ++i) {
      seen = screen();
      if (shown(seen)) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the pane shows:\n" << seen;
  };
  const std::string payload = "/tmp/stalled-shot.png";
  auto count = [&](const std::string& text) {
    int n = 0;
    for (auto at = text.find(payload); at != std::string::npos; at = text.find(payload, at + 1))
      ++n;
    return n;
  };

  const Outcome pasted =
      stalling("paste-buffer").paste(target(), "tarnwick-port-request-70", payload);
  const auto* partial = std::get_if<Outcome::PartiallyPerformed>(&pasted.value);
  ASSERT_NE(partial, nullptr) << pasted.kind_name();
  EXPECT_THAT(partial->evidence,
              ::testing::StartsWith("tmux did not answer when asked to paste, so the text may "
                                    "still arrive in that pane"));
  EXPECT_THAT(partial->evidence, ::testing::Not(HasSubstr("remains")));
  EXPECT_FALSE(partial->retained);
  resume_and_wait_for([&](const std::string& seen) { return count(seen) == 1; });
  // The deletion sent while the server stood still ran too.
  EXPECT_THAT(tmux(inner_, {"list-buffers"}).stdout, ::testing::Not(HasSubstr("tarnwick-")));

  const Outcome entered = stalling("send-keys").send_enter(target());
  partial = std::get_if<Outcome::PartiallyPerformed>(&entered.value);
  ASSERT_NE(partial, nullptr) << entered.kind_name();
  EXPECT_THAT(partial->evidence,
              ::testing::StartsWith("tmux did not answer in time, so the Enter may still arrive "
                                    "in that pane: timed out after "));
  EXPECT_FALSE(partial->retained);
  // cat prints the line back once Enter reaches it.
  resume_and_wait_for([&](const std::string& seen) { return count(seen) == 2; });
}

// The history goes between the before-text and the paste: the window is counted from
// the screen, so the copy the paste scrolls into the new history is still in it.
TEST_F(InjectorTmux, APaneWhoseHistoryWasClearedBeforeThePasteStillConfirms) {
  const TmuxTarget pane = copy_on_top(30, 3, kLongPath, 5);
  const exec::CommandRunner real = exec::system_command_runner();
  PaneInjector clearing(
      std::make_shared<const std::string>("tmux"), clock_,
      [real, pane](const std::string& program, const std::vector<std::string>& args,
                   std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        if (FakeRunner::command_of(program, args) == "load-buffer") {
          EXPECT_TRUE(tmux(pane.socket_path, {"clear-history", "-t", pane.pane_id}).succeeded());
        }
        return real(program, args, input, timeout);
      });
  EXPECT_EQ(clearing.paste(pane, "tarnwick-port-request-31", kLongPath),
            Outcome{Outcome::Performed{}});
}

// A pane kept after its program ended (remain-on-exit) between the probe and the paste:
// the paste is held back inside tmux, whose server (3.3a) would otherwise exit and close
// every window it had.
TEST_F(InjectorTmux, APaneWhoseProgramEndedAfterTheProbeGetsNothingAndTheServerStays) {
  const TmuxTarget pane = layout("dying", 80, 24, {"sh", "-c", "read line; exit 0"});
  ASSERT_TRUE(tmux(pane.socket_path, {"set-option", "-g", "remain-on-exit", "on"}).succeeded());
  ASSERT_TRUE(injector_.probe(pane, 20s).output.has_value());
  // The program ends (its line read) before the paste.
  ASSERT_TRUE(tmux(pane.socket_path, {"send-keys", "-t", pane.pane_id, "x", "Enter"}).succeeded());
  for (int i = 0; i < 250; ++i) {
    if (trim(tmux(pane.socket_path, {"display-message", "-p", "-t", pane.pane_id, "#{pane_dead}"})
                 .stdout) == "1") {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(injector_.paste(pane, "tarnwick-port-request-60", "/tmp/shot.png"),
            (Outcome{Outcome::Failed{"tmux could not paste the buffer: the pane's program has "
                                     "exited, so nothing was pasted into it",
                                     core::HeldBack::PaneDead}}));
  // The server is still there, with no buffer of Tarnwick's left in it.
  exec::Bounded buffers = tmux(pane.socket_path, {"list-buffers"});
  EXPECT_TRUE(buffers.succeeded()) << buffers.stderr;
  EXPECT_THAT(buffers.stdout, ::testing::Not(HasSubstr("tarnwick-")));
}

// A new server started on the socket between the probe and the act gets nothing: not the
// payload in a buffer, not the paste into its own pane of the same id, not Enter.
TEST_F(InjectorTmux, AServerStartedOnTheSocketAfterTheProbeGetsNothing) {
  ASSERT_TRUE(injector_.probe(target(), 20s).output.has_value());
  ASSERT_TRUE(tmux(inner_, {"kill-server"}).succeeded());
  // The old server is gone once nothing answers on the socket.
  for (int i = 0; i < 250 && tmux(inner_, {"list-sessions"}).succeeded(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  start(inner_, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"});
  ASSERT_EQ(trim(tmux(inner_, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout),
            pane_);
  const std::string held =
      "another tmux server now answers on that socket, so nothing was sent to it";
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-61", "/tmp/shot.png"),
            (Outcome{Outcome::Failed{"tmux could not set the paste buffer: " + held,
                                     core::HeldBack::AnotherServer}}));
  EXPECT_EQ(injector_.send_enter(target()),
            (Outcome{Outcome::Failed{"tmux could not press Enter in the pane: " + held,
                                     core::HeldBack::AnotherServer}}));
  EXPECT_THAT(screen(), ::testing::Not(HasSubstr("shot.png")));
  EXPECT_THAT(tmux(inner_, {"list-buffers"}).stdout, ::testing::Not(HasSubstr("tarnwick-")));
  // Probed again, the new server is the one acts go to.
  ASSERT_TRUE(injector_.probe(target(), 20s).output.has_value());
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-62", "/tmp/shot.png"),
            Outcome{Outcome::Performed{}});
}

// An older tmux, stood in by older_tmux.pl over the tmux here: it reports `version` and
// treats each format operator it does not know as `unknown` says. Held to a server the
// probe saw and replaced since, the guard of a tmux that knows "==" holds every act back
// from the new server and lets the paste land once on the probed one; a tmux that does
// not know "==" cannot be guarded, so it holds every act back, even on the probed server,
// and says that it could not judge.
TEST_F(InjectorTmux, AnOlderTmuxTypesOnlyIntoTheProbedServerOrNothing) {
  using core::HeldBack;
  struct Case {
    const char* why;
    std::string version;
    std::string unknown;  // older_tmux.pl's "unknown" file
    std::optional<HeldBack> on_the_probed_server;
    HeldBack on_a_replaced_server;
  };
  const Case cases[] = {
      {"2.6, expanding \"&&\" to nothing", "2.6", "&& nothing\n", std::nullopt,
       HeldBack::AnotherServer},
      {"2.6, passing \"&&\" through as text", "2.6", "&& text\n", std::nullopt,
       HeldBack::AnotherServer},
      {"2.3, expanding both to nothing", "2.3", "== nothing\n&& nothing\n", HeldBack::Unjudged,
       HeldBack::Unjudged},
      {"2.3, passing both through as text", "2.3", "== text\n&& text\n", HeldBack::Unjudged,
       HeldBack::Unjudged},
  };
  std::ifstream script(TARNWICK_OLDER_TMUX);
  const std::string stand_in((std::istreambuf_iterator<char>(script)), {});
  ASSERT_FALSE(stand_in.empty());
  int request = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = "older-" + std::to_string(request);
    const std::string program =
        folder_.write(folder + "/tmux", stand_in, std::filesystem::perms::owner_all);
    folder_.write(folder + "/version", c.version + "\n");
    folder_.write(folder + "/unknown", c.unknown);
    PaneInjector older(std::make_shared<const std::string>(program), clock_);
    const TmuxTarget pane = layout(folder + "-socket", 100, 30, {"cat"});
    wait_for_pane(pane, 0);
    auto shown = [&](const std::string& path) {
      const std::string text =
          tmux(pane.socket_path, {"capture-pane", "-p", "-J", "-t", pane.pane_id}).stdout;
      std::size_t count = 0;
      for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
        ++count;
      }
      return count;
    };
    auto held = [](const std::string& act, HeldBack why) {
      return Outcome{Outcome::Failed{act + std::string(held_back_evidence(why)), why}};
    };

    ASSERT_TRUE(older.probe(pane, 20s).output.has_value());
    const std::string own = "/tmp/own-" + std::to_string(request) + ".png";
    if (c.on_the_probed_server) {
      EXPECT_EQ(older.paste(pane, "tarnwick-port-request-" + std::to_string(++request), own),
                held("tmux could not set the paste buffer: ", *c.on_the_probed_server));
      EXPECT_EQ(shown(own), 0u);
    } else {
      EXPECT_EQ(older.paste(pane, "tarnwick-port-request-" + std::to_string(++request), own),
                Outcome{Outcome::Performed{}});
      EXPECT_EQ(shown(own), 1u);
    }

    // The server is replaced by one whose pane has the same id.
    ASSERT_TRUE(tmux(pane.socket_path, {"kill-server"}).succeeded());
    for (int i = 0; i < 250 && tmux(pane.socket_path, {"list-sessions"}).succeeded(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(layout(folder + "-socket", 100, 30, {"cat"}).pane_id, pane.pane_id);
    wait_for_pane(pane, 0);
    const std::string replaced = "/tmp/replaced-" + std::to_string(request) + ".png";
    EXPECT_EQ(older.paste(pane, "tarnwick-port-request-" + std::to_string(++request), replaced),
              held("tmux could not set the paste buffer: ", c.on_a_replaced_server));
    EXPECT_EQ(older.send_enter(pane),
              held("tmux could not press Enter in the pane: ", c.on_a_replaced_server));
    EXPECT_EQ(shown(replaced), 0u);
    EXPECT_THAT(tmux(pane.socket_path, {"list-buffers"}).stdout,
                ::testing::Not(HasSubstr("tarnwick-")));
  }
}

// A command runner that holds an injector's paste before it reaches tmux, until the test
// lets it go, and tells the test when the paste got there and when tmux answered it.
class HeldAtPaste {
 public:
  exec::CommandRunner runner() {
    return [this](const std::string& program, const std::vector<std::string>& args,
                  std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
      const bool paste = FakeRunner::command_of(program, args) == "paste-buffer";
      if (paste) {
        held_.set_value();
        let_go_.wait();
      }
      exec::Bounded run = real_(program, args, input, timeout);
      if (paste) pasted_.set_value();
      return run;
    };
  }
  // Whether the paste got there within ten seconds (its buffer is loaded by then).
  bool held() { return held_future_.wait_for(10s) == std::future_status::ready; }
  void let_go() { let_go_promise_.set_value(); }
  // Whether tmux answered the paste within ten seconds of being let go.
  bool pasted() { return pasted_future_.wait_for(10s) == std::future_status::ready; }

 private:
  const exec::CommandRunner real_ = exec::system_command_runner();
  std::promise<void> held_;
  std::future<void> held_future_ = held_.get_future();
  std::promise<void> let_go_promise_;
  std::shared_future<void> let_go_ = let_go_promise_.get_future().share();
  std::promise<void> pasted_;
  std::future<void> pasted_future_ = pasted_.get_future();
};

// Two runs on two data folders each paste their act number 7 into a pane of one server,
// both numbering their acts from 0: run B loads its text between run A's load and paste,
// as two Drops at the same moment do. Each pane shows its own run's text, not the
// other's, and no buffer of either is left on the server.
TEST_F(InjectorTmux, TwoRunsPastingTheSameActNumberOnOneServerKeepTheirTexts) {
  const exec::Bounded made =
      tmux(inner_, {"new-window", "-d", "-P", "-F", "#{pane_id}", "-t", "main", "cat"});
  ASSERT_TRUE(made.succeeded()) << made.stderr;
  const TmuxTarget pane_a = target();
  const TmuxTarget pane_b{inner_, trim(made.stdout)};
  HeldAtPaste held_a;
  HeldAtPaste held_b;
  const auto program = std::make_shared<const std::string>("tmux");
  const PaneInjector run_a(program, clock_, held_a.runner(), DesktopServices::linux_defaults(),
                           std::make_shared<OwnPasteBuffers>(platform::ProcessStart{4711, 900}));
  const PaneInjector run_b(program, clock_, held_b.runner(), DesktopServices::linux_defaults(),
                           std::make_shared<OwnPasteBuffers>(platform::ProcessStart{5150, 1200}));
  const std::string text_a = "/tmp/run-a/capture-a.png";
  const std::string text_b = "/tmp/run-b/capture-b.png";

  std::future<Outcome> pasted_a = std::async(
      std::launch::async, [&] { return run_a.paste(pane_a, run_a.act_buffer_name(7), text_a); });
  const bool a_held = held_a.held();
  std::future<Outcome> pasted_b = std::async(
      std::launch::async, [&] { return run_b.paste(pane_b, run_b.act_buffer_name(7), text_b); });
  const bool b_held = held_b.held();
  // A pastes first; B's paste follows while A reads its pane back.
  held_a.let_go();
  const bool a_pasted = held_a.pasted();
  held_b.let_go();
  const Outcome outcome_a = pasted_a.get();
  const Outcome outcome_b = pasted_b.get();
  ASSERT_TRUE(a_held && b_held && a_pasted);

  EXPECT_EQ(outcome_a, Outcome{Outcome::Performed{}}) << outcome_a.kind_name();
  EXPECT_EQ(outcome_b, Outcome{Outcome::Performed{}}) << outcome_b.kind_name();
  const std::string shown_a = tmux(inner_, {"capture-pane", "-p", "-t", pane_a.pane_id}).stdout;
  const std::string shown_b = tmux(inner_, {"capture-pane", "-p", "-t", pane_b.pane_id}).stdout;
  EXPECT_THAT(shown_a, HasSubstr(text_a));
  EXPECT_THAT(shown_a, ::testing::Not(HasSubstr(text_b)));
  EXPECT_THAT(shown_b, HasSubstr(text_b));
  EXPECT_THAT(shown_b, ::testing::Not(HasSubstr(text_a)));
  EXPECT_THAT(tmux(inner_, {"list-buffers"}).stdout, ::testing::Not(HasSubstr("tarnwick-")));
}

TEST_F(InjectorTmux, ProbeSeesCatInFront) {
  ProbeJobResult result =
      run_probe_job(injector_, {target(), "tmux:inner:" + pane_, "cat", 2s, false});
  ASSERT_NE(result.reading.observation(), nullptr);
  EXPECT_EQ(result.reading.observation()->current_command, "cat");
  EXPECT_EQ(result.foreground, core::ForegroundReading::Matches);
}

TEST_F(InjectorTmux, FocusMovesTheAttachedClientAndFindsNoApplicationOnLinux) {
  attach_client();
  exec::Bounded window = tmux(inner_, {"new-window", "-d", "-t", "main:", "cat"});
  ASSERT_TRUE(window.succeeded()) << window.stderr;
  FocusResult result = injector_.focus(target());
  ASSERT_TRUE(result.fact.has_value())
      << (std::holds_alternative<Outcome::PartiallyPerformed>(result.outcome.value)
              ? std::get<Outcome::PartiallyPerformed>(result.outcome.value).evidence
              : "");
  const auto* moved = std::get_if<core::TmuxFocusFact::MovedClient>(&result.fact->value);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(moved->tty && moved->tty->starts_with("/dev/"));
  EXPECT_EQ(result.outcome,
            (Outcome{Outcome::PartiallyPerformed{
                "moved the tmux client to that pane, so the terminal is showing it",
                "no application was brought forward: no application is showing that tmux client — "
                "the processes above it end at the system launcher",
                false}}));
}

TEST_F(InjectorTmux, FocusOnServerWithoutClientsMovesNothing) {
  FocusResult result = injector_.focus(target());
  EXPECT_EQ(result.fact, (core::TmuxFocusFact{core::TmuxFocusFact::NoAttachedClient{}}));
  EXPECT_EQ(injector_.focus(TmuxTarget{inner_, "%99"}).outcome.value.index(), 3u);  // Failed
}

}  // namespace
}  // namespace tarnwick::transports::tmux
