// What a user meets on whichever tmux release runs the pane, the same cases for a pane of
// a local tmux server and for one of the SSH test host's default tmux server: the session
// list, the built-in prompt into a shell and into cat, Attach & Send with a prompt
// template of one line, a block into a program that turns bracketed paste off as it
// arrives, a pane whose program exited, and a server replaced between the scan and the
// pick. Every Drop starts as "Drop Latest Screenshot" starts it. The SSH
// cases need root to create the host's account and start sshd; one sshd serves them all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "core/model/remote_hosts/remote_tmux_version.hpp"
#include "core/model/remote_hosts/shell_word.hpp"
#include "src/transports/ssh/scan_lane.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/ssh/test_sshd.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using core::DropStage;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the tmux on the PATH reports each backslash of a program's name doubled, as tmux
// 3.7 and newer do (3.5a and older report the name as it is).
bool reports_backslashes_doubled() {
  const std::string version = tarnwick::testing::tmux_on_path_version();
  const auto major = core::leading_number(version);
  if (!major || !major->second.starts_with('.')) return false;
  const auto minor = core::leading_number(major->second.substr(1));
  return minor && (major->first > 3 || (major->first == 3 && minor->first >= 7));
}

// Where the tmux server of a case runs.
enum class Place { Local, SshHost };

// The suite of the host's accounts; the cases log in as "<account>-stage", through the
// alias tw-stage: its logins print no banner.
constexpr const char* kReleasesSuite = "drop";
constexpr const char* kStageAlias = "tw-stage";
// The socket label of the local server.
constexpr const char* kLocalLabel = "drops";
constexpr const char* kBuiltInPrefix = "Analyze this screenshot and help me address the issue: ";

class WholeDropReleases : public transports::ssh::testing::TestSshdSuite,
                          public ::testing::WithParamInterface<Place> {
 protected:
  // The local cases need no sshd: it starts with the first SSH case and serves them all.
  static void TearDownTestSuite() {
    if (!sshd_started_) return;
    if (sshd().up()) stop_remote_servers();
    stop_sshd();
    sshd_started_ = false;
  }

  void SetUp() override {
    if (!remote()) return;
    if (!sshd_started_) {
      start_sshd(kReleasesSuite);
      sshd_started_ = true;
    }
    TestSshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // What the case before left running would show in the pane.
    stop_remote_servers();
  }

  void TearDown() override {
    harness_.stop();
    if (remote() && !IsSkipped() && sshd().up()) TestSshdSuite::TearDown();
  }

  bool remote() const { return GetParam() == Place::SshHost; }

  // A command of the test's own on the host.
  static exec::Bounded on_host(const std::vector<std::string>& command) {
    return sshd().on_host(kStageAlias, command);
  }
  // Each login takes a while: one for both servers.
  static void stop_remote_servers() {
    (void)on_host({"tmux", "-L", "twouter", "kill-server;", "tmux", "kill-server"});
  }

  // tmux against the case's server: the local socket, or the host's default server.
  exec::Bounded tmux_at(const std::vector<std::string>& command) const {
    if (!remote()) return tmux(socket_, command);
    std::vector<std::string> line = {"tmux"};
    for (const auto& word : command) line.push_back(core::shell_word(word));
    return on_host(line);
  }

  // Starts the case's server with the session "main" (new-session's options, then the
  // program) in a 100x30 window and a client attached to it; its first pane is `pane_`.
  void start_server(const std::vector<std::string>& session) {
    std::vector<std::string> command = {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30"};
    command.insert(command.end(), session.begin(), session.end());
    if (!remote()) {
      if (socket_.empty()) {
        auto server = harness_.start_discovered_server(kLocalLabel, session);
        ASSERT_TRUE(server.has_value()) << server.error();
        socket_ = *server;
      } else {
        const exec::Bounded started = tmux(socket_, command);
        ASSERT_TRUE(started.succeeded()) << started.stderr;
      }
      ASSERT_TRUE(harness_.attach_client(socket_));
    } else {
      // The client runs in a pane of a second server of the same account, started by the
      // same login.
      std::vector<std::string> line = {"tmux"};
      for (const auto& word : command) line.push_back(core::shell_word(word));
      line.insert(line.end(), {"&&", "tmux", "-L", "twouter", "new-session", "-d", "-x", "100",
                               "-y", "30", "'env -u TMUX tmux attach-session -t main'"});
      const exec::Bounded started = on_host(line);
      ASSERT_TRUE(started.succeeded()) << "tmux did not start on the host: " << started.stderr;
      bool attached = false;
      for (int i = 0; i < 100 && !attached; ++i) {
        attached = !tmux_at({"list-clients"}).stdout.empty();
        if (!attached) std::this_thread::sleep_for(50ms);
      }
      ASSERT_TRUE(attached) << "no client attached on the host";
    }
    pane_ = pane_of("main");
  }

  std::string pane_of(const std::string& target) const {
    return std::string(support::trim_white_space(
        tmux_at({"display-message", "-p", "-t", target, "#{pane_id}"}).stdout));
  }

  // A new folder named `name` on the server's machine; its path.
  std::string folder_named(const std::string& name) {
    if (!remote()) {
      const auto folder = folder_.path() / name;
      std::filesystem::create_directories(folder);
      return folder.string();
    }
    const std::string home(support::trim_white_space(on_host({"pwd"}).stdout));
    const std::string folder = home + "/" + name;
    const exec::Bounded made = on_host({"mkdir", "-p", core::shell_word(folder)});
    EXPECT_TRUE(made.succeeded()) << made.stderr;
    return folder;
  }

  // The listed id of the server's pane `pane`.
  std::string session_id(const std::string& pane) const {
    return remote() ? std::string("sshTmux:") + kStageAlias + ":" + pane
                    : std::string("tmux:") + kLocalLabel + ":" + pane;
  }

  // Starts the back end with the server's panes listed: the local scan lists them; the
  // host's are what the remote scan lane's own look at the host found, in the core's rows
  // before the actor runs. Returns the rows of the server's panes, among them `pane_`'s.
  std::vector<core::SessionEntry> start_back_end(core::Settings settings = {}) {
    std::vector<core::SessionEntry> rows;
    auto ours = [&](const std::vector<core::SessionEntry>& sessions) {
      for (const auto& entry : sessions) {
        if (entry.key.id.starts_with(session_id(""))) rows.push_back(entry);
      }
    };
    std::function<void(core::CoreState&)> seed;
    if (remote()) {
      auto hosts = transports::ssh::scan_hosts({kStageAlias}, cm_dir_, masters_, sshd().runner());
      const auto* panes = hosts.size() == 1
                              ? std::get_if<core::RemoteScanOutcome::Panes>(&hosts[0].second.value)
                              : nullptr;
      if (panes == nullptr) {
        ADD_FAILURE() << "the remote scan found no pane list";
        return {};
      }
      settings.remote_hosts = {
          core::RemoteHostConfig{kStageAlias, std::nullopt, harness_.clock()->now()}};
      seed = [&, scanned = remotely_scanned(panes->facts)](core::CoreState& state) {
        scanned(state);
        ours(state.snapshot.sessions);
      };
    }
    auto started = harness_.start(std::move(settings), seed);
    if (!started) {
      ADD_FAILURE() << started.error();
      return {};
    }
    if (remote()) {
      harness_.start_ssh(cm_dir_, masters_, sshd().input_runner());
    } else {
      auto listed = harness_.wait_for([&](const core::AppSnapshot& s) {
        return std::any_of(s.sessions.begin(), s.sessions.end(), [&](const core::SessionEntry& e) {
          return e.key.id == session_id(pane_);
        });
      });
      if (listed) ours(listed->sessions);
    }
    rows_ = rows;
    auto key = listed_key(pane_);
    if (!key) {
      ADD_FAILURE() << "the pane " << pane_ << " was never listed";
      return rows;
    }
    key_ = *key;
    return rows;
  }

  // The key the list shows for `pane`.
  std::optional<core::SessionKey> listed_key(const std::string& pane) const {
    for (const auto& row : rows_) {
      if (row.key.id == session_id(pane)) return row.key;
    }
    return std::nullopt;
  }

  StartedDrop drop_latest_screenshot() {
    auto started = harness_.drop_latest_screenshot();
    if (!started) {
      ADD_FAILURE() << started.error();
      return {};
    }
    return *started;
  }

  // The screen of `pane` as capture-pane joins its wrapped lines.
  std::string screen(const std::string& pane) const {
    return tarnwick::testing::without_trailing_blanks(
        tmux_at({"capture-pane", "-p", "-J", "-t", pane}).stdout);
  }
  std::string screen_of(const std::string& pane, const std::string& text, int times = 1) const {
    return screen_showing([&] { return screen(pane); }, text, times);
  }

  // The rest of the line of `shown` from `at`.
  static std::string line_from(const std::string& shown, std::size_t at) {
    if (at == std::string::npos) return {};
    const std::size_t end = shown.find('\n', at);
    return shown.substr(at, end == std::string::npos ? end : end - at);
  }

  // The image path in `line`, between `prefix` and `suffix`: locally the screenshot's own
  // path; on the host the path of its staged copy, which holds its bytes.
  void expect_image_path(const std::string& line, std::string_view prefix, std::string_view suffix,
                         const StartedDrop& drop) const {
    ASSERT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
    const std::string path =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (!remote()) {
      EXPECT_EQ(path, drop.capture_path);
      return;
    }
    EXPECT_THAT(path,
                ::testing::MatchesRegex(
                    "/home/[^/]+/\\.cache/tarnwick/staging/[0-9a-f]{32}/001-[0-9a-f]+\\.png"));
    EXPECT_EQ(on_host({"cat", path}).stdout, support::one_pixel_png());
  }

  // Chooses `key` for Drop `drop`; the core's reason when it refused the choice or the
  // Drop failed, empty when the Drop settled.
  std::string outcome_of(const StartedDrop& drop, const core::SessionKey& key,
                         core::DropContext context,
                         core::DropIntent intent = core::DropIntent::AttachOnly) {
    auto chosen = harness_.choose_target(intent, key, std::move(context));
    if (!chosen) return chosen.error();
    auto now = harness_.wait_for(
        [&](const core::AppSnapshot& s) {
          return !s.active_drop || s.active_drop->drop_id != drop.drop_id ||
                 s.active_drop->stage == DropStage::Failed;
        },
        60s);
    if (!now) return "the Drop neither settled nor failed";
    if (!now->active_drop || now->active_drop->drop_id != drop.drop_id) return {};
    const auto& failure = now->active_drop->failure;
    if (!failure || !failure->blocked) return now->active_drop->to_json().dump();
    EXPECT_EQ(failure->blocked->lead, "Nothing was sent.");
    return failure->blocked->reason;
  }

  // The bytes of the file `path` on the server's machine.
  std::string kept_bytes(const std::string& path) const {
    if (remote()) return on_host({"cat", core::shell_word(path)}).stdout;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static core::DropContext with_template(const StartedDrop& drop, std::string body) {
    core::DropContext context = context_for(drop.capture_path);
    context.template_body = std::move(body);
    return context;
  }

  static inline bool sshd_started_ = false;
  support::TestFolder folder_;
  // The machine may be busy: every deadline of the back end lasts ten times as long, and
  // the scans come every 20 s instead of every 2 s.
  WholeDropHarness harness_{folder_.path(), 10};
  std::string socket_;
  std::string pane_;
  core::SessionKey key_;
  std::vector<core::SessionEntry> rows_;
};

TEST_P(WholeDropReleases, TheSessionListShowsEveryPaneWithItsFolderAndWindowName) {
  // tmux escapes these in its rows; a release that prints some bytes as escapes of its own
  // must still be read back exactly.
  const std::string plain = folder_named("plain");
  const std::string odd = folder_named("a |b%c\\d e");
  ASSERT_NO_FATAL_FAILURE(start_server({"-c", plain, "-n", "first", "exec cat"}));
  const exec::Bounded second =
      tmux_at({"new-window", "-d", "-t", "main", "-n", "w|x%y", "-c", odd, "exec cat"});
  ASSERT_TRUE(second.succeeded()) << second.stderr;
  const std::string second_pane = pane_of("main:1");
  ASSERT_NE(second_pane, pane_);

  const std::vector<core::SessionEntry> rows = start_back_end();
  struct Expected {
    std::string pane;
    std::string window_name;
    std::string cwd;
  };
  const Expected expected[] = {{pane_, "first", plain}, {second_pane, "w|x%y", odd}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.pane);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const core::SessionEntry& r) {
      return r.key.id == session_id(e.pane);
    });
    ASSERT_NE(row, rows.end()) << "the pane is not listed";
    EXPECT_EQ(row->window_name, e.window_name);
    EXPECT_EQ(row->cwd, e.cwd);
    EXPECT_EQ(row->current_command, "cat");
  }
}

TEST_P(WholeDropReleases, TheBuiltInPromptLandsOnceInAShellAndInCat) {
  // One server, a window for each program.
  ASSERT_NO_FATAL_FAILURE(start_server({"exec sh"}));
  const exec::Bounded second = tmux_at({"new-window", "-d", "-t", "main", "exec cat"});
  ASSERT_TRUE(second.succeeded()) << second.stderr;
  const std::string cat_pane = pane_of("main:1");
  start_back_end();

  struct Case {
    const char* what;
    std::string pane;
  };
  const Case cases[] = {
      // A shell at its prompt takes the text onto its command line.
      {"sh", pane_},
      // cat takes no pasted block: tmux 3.7 and later say so, and the prompt comes on one line
      // there too; older releases do not say, and get the one line anyway.
      {"cat", cat_pane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto key = listed_key(c.pane);
    ASSERT_TRUE(key) << "the pane was never listed";
    const StartedDrop drop = drop_latest_screenshot();
    ASSERT_EQ(outcome_of(drop, *key, with_template(drop, "")), "");
    const std::string shown = screen_of(c.pane, kBuiltInPrefix);
    EXPECT_EQ(occurrences(shown, kBuiltInPrefix), 1) << shown;
    expect_image_path(line_from(shown, shown.find(kBuiltInPrefix)), kBuiltInPrefix, "", drop);
    EXPECT_THAT(harness_.history_naming(drop.drop_id), HasSubstr("\"result\":\"done\""));
  }
}

TEST_P(WholeDropReleases, TheBuiltInPromptLandsInAProgramWhoseNameTmuxEscapes) {
  // The row's escapes of these bytes come back from the probe's display-message, which
  // takes '%' for a time conversion, as they come from the list.
  const std::string name = "cat|50%~\\x";
  const std::string program = folder_named("bin") + "/" + name;
  if (!remote()) {
    std::filesystem::copy_file("/bin/cat", program);
  } else {
    ASSERT_TRUE(on_host({"cp", "/bin/cat", core::shell_word(program)}).succeeded());
  }
  ASSERT_NO_FATAL_FAILURE(start_server({"exec " + core::shell_word(program)}));
  start_back_end();
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].current_command, reports_backslashes_doubled() ? "cat|50%~\\\\x" : name);

  const StartedDrop drop = drop_latest_screenshot();
  ASSERT_EQ(outcome_of(drop, key_, with_template(drop, "")), "");
  const std::string shown = screen_of(pane_, kBuiltInPrefix);
  EXPECT_EQ(occurrences(shown, kBuiltInPrefix), 1) << shown;
  EXPECT_THAT(harness_.history_naming(drop.drop_id), HasSubstr("\"result\":\"done\""));
}

TEST_P(WholeDropReleases, AttachAndSendTypesATemplateLineOnceAndPressesEnterOnce) {
  ASSERT_NO_FATAL_FAILURE(start_server({"exec cat"}));
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  start_back_end(settings);

  const StartedDrop drop = drop_latest_screenshot();
  ASSERT_TRUE(harness_
                  .choose_target(core::DropIntent::AttachAndSend, key_,
                                 with_template(drop, "Please look at {image_path} now"))
                  .has_value());
  // cat is no agent the scan knows: the core asks before it presses Enter, as it asks a user.
  ASSERT_TRUE(harness_.settle_confirming(drop.drop_id)) << "the Drop did not settle";

  // The line as typed, then as cat wrote it back once Enter reached it.
  constexpr std::string_view kLead = "Please look at ";
  const std::string shown = screen_of(pane_, std::string(kLead), 2);
  EXPECT_EQ(occurrences(shown, kLead), 2) << shown;
  const std::size_t typed = shown.find(kLead);
  const std::string line = line_from(shown, typed);
  expect_image_path(line, kLead, " now", drop);
  EXPECT_EQ(line_from(shown, shown.find(kLead, typed + 1)), line) << shown;
  // One Enter leaves the cursor at the start of the row after cat's line; a second one
  // would have moved it two rows further (the empty line and cat's echo of it).
  const std::string rows = tmux_at({"capture-pane", "-p", "-t", pane_}).stdout;
  int last_row = -1;
  int row = 0;
  for (std::string_view rest = rows; !rest.empty(); ++row) {
    const std::string_view text = rest.substr(0, rest.find('\n'));
    if (!support::trim_white_space(text).empty()) last_row = row;
    rest.remove_prefix(std::min(rest.size(), text.size() + 1));
  }
  EXPECT_EQ(support::trim_white_space(
                tmux_at({"display-message", "-p", "-t", pane_, "#{cursor_x},#{cursor_y}"}).stdout),
            "0," + std::to_string(last_row + 1))
      << rows;
  EXPECT_THAT(harness_.history_naming(drop.drop_id), HasSubstr("\"result\":\"done\""));
}

TEST_P(WholeDropReleases, ABlockIntoAProgramThatTurnsBracketedPasteOffAsItArrives) {
  // Where the release reports the pane's flag, the look after the paste finds it off: the
  // block has arrived, and only an Enter after it would have the first line run on its own.
  const bool reports_flag =
      core::remote_tmux_reports_bracket_flag(tarnwick::testing::tmux_on_path_version());
  struct Case {
    const char* why;
    core::DropIntent intent;
    std::string refusal;     // empty: the Drop is done
    std::string_view after;  // what the program read after the block
  };
  const Case cases[] = {
      // Nothing is pressed after the block.
      {"Attach only", core::DropIntent::AttachOnly, "", ""},
      // Enter is held back where the flag is read off; elsewhere the prompt is one line
      // and Enter follows it. Last: a failed Drop keeps its place until it is given up.
      {"Attach & Send", core::DropIntent::AttachAndSend,
       reports_flag ? "The program in that pane would run the first line of this text on its "
                      "own, because it does not accept pasted text as a block."
                    : "",
       reports_flag ? "" : "\n"},
  };
  // A program that asks for bracketed paste and turns it off on the first byte it reads,
  // before it shows what it was given; it keeps every byte it reads in a file of its own.
  auto reader = [](const std::string& kept) {
    return "exec bash -c 'stty -icanon -echo; printf \"\\033[?2004hready\\n\"; "
           "IFS= read -r -N 1 first; printf \"\\033[?2004l\"; printf %s \"$first\" >\"$0\"; "
           "tee -a \"$0\"; exit 0' " +
           core::shell_word(kept);
  };
  const std::string folder = folder_named("block");
  std::vector<std::string> panes;
  for (const Case& c : cases) {
    const std::string kept = folder + "/" + std::to_string(panes.size());
    if (panes.empty()) {
      ASSERT_NO_FATAL_FAILURE(start_server({reader(kept)}));
      panes.push_back(pane_);
    } else {
      ASSERT_TRUE(tmux_at({"new-window", "-d", "-t", "main", reader(kept)}).succeeded()) << c.why;
      panes.push_back(pane_of("main:" + std::to_string(panes.size())));
    }
    ASSERT_THAT(screen_of(panes.back(), "ready"), HasSubstr("ready")) << c.why;
  }
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  start_back_end(settings);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    auto key = listed_key(panes[i]);
    ASSERT_TRUE(key) << "the pane was never listed";
    const StartedDrop drop = drop_latest_screenshot();
    ASSERT_TRUE(harness_.choose_target(c.intent, *key, with_template(drop, "")).has_value());
    // bash is no agent the scan knows: the core asks before the paste and before Enter.
    const bool settled = harness_.settle_confirming(drop.drop_id);
    const auto now = harness_.wait_for([](const core::AppSnapshot&) { return true; }, 0ms);
    ASSERT_TRUE(now);
    if (c.refusal.empty()) {
      ASSERT_TRUE(settled) << (now->active_drop ? now->active_drop->to_json().dump() : "");
      EXPECT_THAT(harness_.history_naming(drop.drop_id), HasSubstr("\"result\":\"done\""));
    } else {
      ASSERT_FALSE(settled);
      ASSERT_TRUE(now->active_drop && now->active_drop->failure &&
                  now->active_drop->failure->blocked);
      EXPECT_EQ(now->active_drop->failure->blocked->lead,
                "The text is in that pane and Tarnwick did not press Enter.");
      EXPECT_EQ(now->active_drop->failure->blocked->reason, c.refusal);
    }

    // One bracketed block: the prompt over two lines where the release reports the flag,
    // its one line where it does not; then what followed it.
    const std::string kept = folder + "/" + std::to_string(i);
    const std::string bytes =
        screen_showing([&] { return kept_bytes(kept); }, "\x1b[201~" + std::string(c.after));
    constexpr std::string_view kStart = "\x1b[200~";
    const std::string end = "\x1b[201~" + std::string(c.after);
    ASSERT_TRUE(bytes.starts_with(kStart) && bytes.ends_with(end)) << bytes;
    expect_image_path(
        bytes.substr(kStart.size(), bytes.size() - kStart.size() - end.size()),
        reports_flag ? "Analyze this screenshot and help me address the issue:\n" : kBuiltInPrefix,
        "", drop);
    if (reports_flag) {
      EXPECT_EQ(
          support::trim_white_space(
              tmux_at({"display-message", "-p", "-t", panes[i], "#{bracket_paste_flag}"}).stdout),
          "0");
    }
  }
}

TEST_P(WholeDropReleases, ADropIntoAPaneWhoseProgramExitedIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_server({"exec cat"}));
  ASSERT_TRUE(tmux_at({"set-option", "-p", "-t", pane_, "remain-on-exit", "on"}).succeeded());
  start_back_end();
  const StartedDrop drop = drop_latest_screenshot();

  // cat reads the end of its input and exits; tmux keeps the pane open.
  ASSERT_TRUE(tmux_at({"send-keys", "-t", pane_, "C-d"}).succeeded());
  bool dead = false;
  for (int i = 0; i < 250 && !dead; ++i) {
    dead = support::trim_white_space(
               tmux_at({"display-message", "-p", "-t", pane_, "#{pane_dead}"}).stdout) == "1";
    if (!dead) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(dead) << "tmux never read the pane as dead";

  EXPECT_EQ(outcome_of(drop, key_, with_template(drop, "")),
            "The program in that pane has exited, so nothing typed there would reach it.");
  EXPECT_THAT(screen(pane_), Not(HasSubstr(kBuiltInPrefix)));
}

TEST_P(WholeDropReleases, ADropIntoAServerReplacedAfterTheScanIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_server({"exec cat"}));
  start_back_end();
  const auto before = harness_.wait_for([](const core::AppSnapshot&) { return true; }, 0ms);
  const StartedDrop drop = drop_latest_screenshot();
  // The look at the sessions that the Drop asks for before the list is shown; the next
  // comes 20 s later.
  ASSERT_TRUE(harness_.wait_for([&](const core::AppSnapshot& s) {
    return s.last_scan_at != before->last_scan_at;
  })) << "no scan reported after the Drop began";

  // The server goes and a new one takes its place, with a pane of the same id running the
  // same program; the list still shows the old one when the user picks.
  ASSERT_TRUE(tmux_at({"kill-server"}).succeeded());
  bool gone = false;
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = no_server_answers(tmux_at({"list-sessions"}));
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(gone) << "the old server never went";
  if (remote()) stop_remote_servers();
  const std::string old_pane = pane_;
  ASSERT_NO_FATAL_FAILURE(start_server({"exec cat"}));
  ASSERT_EQ(pane_, old_pane);

  // Ordered by the core's answer: the Drop failed or settled before the screen is read.
  const std::string refusal = outcome_of(drop, key_, with_template(drop, ""));
  EXPECT_EQ(refusal,
            "The tmux server of the session you picked was restarted or replaced since it was "
            "listed, so that pane may not be the one you picked.");
  EXPECT_THAT(screen(pane_), Not(HasSubstr(kBuiltInPrefix)));
}

INSTANTIATE_TEST_SUITE_P(Places, WholeDropReleases, ::testing::Values(Place::Local, Place::SshHost),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return info.param == Place::Local ? "LocalTmux" : "SshHostTmux";
                         });

}  // namespace
}  // namespace tarnwick::whole_drop
