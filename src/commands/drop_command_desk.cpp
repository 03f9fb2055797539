/*
 * Runs page commands against a live core on an in-memory shell and plays the parts that would
 * answer the core from outside. A command's message enters the tap's queue, where one thread notes
 * it, then forwards or discards it; the desk's own helpers use the core handle directly and so
 * leave no trace in the log. The constructor builds store, history, core, tap and workers in that
 * order, since each needs the one before, and the destructor ends the threads in a fixed order
 * too. The helpers that list sessions or deliver a Drop poll the core's port queues and report
 * made-up results until the snapshot shows the state wanted.
 */
#include "src/commands/drop_command_desk.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "core/actor/drop/drop_intent_json.hpp"
#include "core/actor/drop_handlers/drop_rig.hpp"
#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/overloaded.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "src/capture_store/worker_capture_store.hpp"
#include "src/persistence/data_folder_refusal.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/history_file.hpp"
#include "src/persistence/store_worker.hpp"
#include "src/persistence/versioned_document.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json_parse.hpp"
#include "support/one_pixel_png.hpp"

namespace tarnwick::commands::testing {
namespace {

using namespace std::chrono_literals;

// The word a message is noted by; "other" for kinds no drop command sends.
std::string word_for(const core::CoreMsg& message) {
  namespace msg = core::msg;
  // The generic lambda at the end takes whatever has no handler of its own, so a new message kind
  // compiles without a change here and is noted as "other". Words that carry data put the kind
  // first and a space after it, which is_dropped() relies on.
  return std::visit(
      core::Overloaded{
          [](const msg::Snapshot&) -> std::string { return "snapshot"; },
          [](const msg::SessionEntryQuery&) -> std::string { return "session entry"; },
          [](const msg::ReportScreenReader& m) -> std::string {
            return m.active ? "screen reader on" : "screen reader off";
          },
          [](const msg::RefuseDropBundleItem& m) -> std::string {
            // The availability must serialise to a JSON string; get<std::string>() throws on an
            // object or a number.
            return "refuse " + m.capture_id + " " + to_json(m.availability).get<std::string>();
          },
          [](const msg::ConfirmDrop&) -> std::string { return "confirm"; },
          [](const msg::DeclineDrop&) -> std::string { return "decline"; },
          [](const msg::CancelDropIf&) -> std::string { return "cancel"; },
          [](const msg::RetargetDropIf&) -> std::string { return "retarget"; },
          [](const msg::DismissToast&) -> std::string { return "dismiss"; },
          [](const msg::UpdateAction& m) -> std::string {
            return m.install ? "update install" : "update later";
          },
          [](const msg::ShowToast&) -> std::string { return "show toast"; },
          [](const msg::EditContextBundle&) -> std::string { return "edit bundle"; },
          [](const msg::ApplyContextBundleInput&) -> std::string { return "apply input"; },
          [](const msg::CancelBrowse&) -> std::string { return "cancel browse"; },
          [](const msg::History&) -> std::string { return "history"; },
          [](const msg::BeginDropWithBundle&) -> std::string { return "begin drop"; },
          [](const msg::PlanHistoryDeletion&) -> std::string { return "plan deletion"; },
          [](const msg::DeleteHistory&) -> std::string { return "delete history"; },
          [](const msg::EditPromptLibrary&) -> std::string { return "edit prompt library"; },
          [](const msg::SelectDropTarget& m) -> std::string {
            return "select " + core::to_json(m.intent).get<std::string>();
          },
          [](const msg::SelectLastSuccessfulTarget&) -> std::string { return "select last"; },
          [](const msg::SelectSlotTarget& m) -> std::string {
            return "select slot " + std::to_string(m.slot.value());
          },
          [](const msg::BeginBrowse&) -> std::string { return "begin browse"; },
          [](const msg::JumpToSession&) -> std::string { return "jump"; },
          [](const msg::JumpToSessionSlot& m) -> std::string {
            return "jump slot " + std::to_string(m.slot.value());
          },
          [](const msg::AssignSessionSlot& m) -> std::string {
            return "assign slot " + std::to_string(m.slot.value());
          },
          [](const msg::ResolveSession&) -> std::string { return "resolve"; },
          [](const msg::SetSessionAgent& m) -> std::string {
            return "set agent " + std::string(core::json_name(m.agent));
          },
          [](const msg::ClearSessionAgent&) -> std::string { return "clear agent"; },
          [](const msg::RequestPermissionTicket& m) -> std::string {
            return "ticket " + std::string(core::json_name(m.requirement));
          },
          [](const msg::RequestRemoteScan&) -> std::string { return "remote scan"; },
          [](const msg::RequestPriorityScan& m) -> std::string {
            return "priority " + std::string(core::json_name(m.transport));
          },
          [](const msg::AddRemoteHost&) -> std::string { return "add host"; },
          [](const msg::RemoveRemoteHost&) -> std::string { return "remove host"; },
          [](const msg::CheckRemoteHost&) -> std::string { return "check host"; },
          [](const msg::SweepRemoteHost&) -> std::string { return "sweep host"; },
          [](const msg::UpdateSettings&) -> std::string { return "update settings"; },
          [](const msg::RefreshPermissions&) -> std::string { return "refresh permissions"; },
          [](const msg::AnswerPermissionPrompt& m) -> std::string {
            return std::string(m.allow ? "allow " : "decline ") + m.prompt_id;
          },
          [](const auto&) -> std::string { return "other"; },
      },
      message);
}

// A marked word matches itself or a longer word that continues after a space. "select" covers
// "select last" and "select slot 3", "select slot" covers only the slots, and "dis" does not cover
// "dismiss". "decline" covers a declined Drop and also "decline " followed by a prompt id.
bool is_dropped(const std::set<std::string>& words, const std::string& word) {
  for (const auto& w : words) {
    if (word == w || word.starts_with(w + " ")) return true;
  }
  return false;
}

}  // namespace

// The thread starts inside the initialiser list. It is the last member declared, so the mutex, the
// log and the dropped set exist before forward() touches them.
CoreTap::CoreTap(core::CoreHandle core, std::shared_ptr<const support::ClockPort> clock)
    : core_(std::move(core)), handle_(queue_, std::move(clock)), thread_([this] { forward(); }) {}

// Closing the queue is what ends the loop in forward(); it takes no stop token, so a join without
// the close would wait on receive() for good.
CoreTap::~CoreTap() {
  queue_->close();
  thread_.join();
}

// One thread takes the messages one at a time, so the core gets them in the order the queue gives
// them. The word is made before the message is moved away and logged before it is sent, so a
// command that has its answer already finds its word in take(). The lock ends before the send,
// which keeps a slow send from blocking the readers.
void CoreTap::forward() {
  while (auto message = queue_->receive()) {
    const std::string word = word_for(*message);
    bool drop = false;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(word);
      drop = is_dropped(dropped_, word);
      // The three selection messages leave their context and correlation behind even when they are
      // about to be dropped. Other messages keep the earlier values.
      std::visit(core::Overloaded{
                     [&](const core::msg::SelectDropTarget& m) {
                       context_ = m.context;
                       correlation_ = m.correlation;
                     },
                     [&](const core::msg::SelectLastSuccessfulTarget& m) {
                       context_ = m.context;
                       correlation_ = m.correlation;
                     },
                     [&](const core::msg::SelectSlotTarget& m) {
                       context_ = m.context;
                       correlation_ = m.correlation;
                     },
                     [](const auto&) {},
                 },
                 *message);
    }
    // A dropped message takes its reply slot with it: the sender gets no answer.
    if (!drop) core_.send(std::move(*message));
  }
}

// Reading and emptying happen under one lock, so a word shows up in exactly one result.
SentLog CoreTap::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(sent_, {});
}

// Empty until a selection has passed. take() does not reset it, so a value may come from a
// selection made before the last take().
std::optional<core::DropContext> CoreTap::last_context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

std::optional<core::DropSelectionCorrelation> CoreTap::last_correlation() const {
  std::lock_guard lock(mutex_);
  return correlation_;
}

// Replaces the earlier set instead of adding to it; an empty set lets everything through again. It
// is read as forward() handles a message, so it also applies to those still waiting in the queue.
void CoreTap::drop_unanswered(std::set<std::string> words) {
  std::lock_guard lock(mutex_);
  dropped_ = std::move(words);
}

// Rows built here share server, session, window and socket and differ by pane, tty and command, so
// give each row of one list its own pane.
Row tmux_row(std::string pane, std::string command) {
  core::SessionFact fact;
  fact.instance = core::ServerInstanceId{100, 1};
  // Cuts off the pane's leading character: "%5" gives "/dev/pts/5". The pane must not be empty, as
  // substr(1) would throw, and this has to come before the pane is moved into the id.
  fact.tty = "/dev/pts/" + pane.substr(1);
  fact.id = std::move(pane);
  fact.tmux_session = "$1";
  fact.window_id = "@1";
  fact.title = "work";
  fact.current_command = std::move(command);
  fact.socket = core::SocketRef::from_path(core::testing::kDefaultSocket);
  // A tmux that reports the bracketed-paste flag, so that a Drop of several images (one
  // path a line) may go as one pasted block.
  fact.server_version = "3.7";
  fact.pid = 42;
  return Row{core::Transport::Tmux, std::move(fact)};
}

// Not for Ghostty: list() answers that transport only with GhosttySessionFact rows, so a row made
// here for it would be left out of the scan result.
Row terminal_row(core::Transport transport, std::string id, std::string tty) {
  core::SessionFact fact = core::testing::terminal_tab(std::move(id), std::move(tty),
                                                       std::string(core::json_name(transport)));
  return Row{transport, std::move(fact)};
}

// Two of these rows differ only in the terminal id; device, pid and server instance are the same.
Row ghostty_row(std::string terminal) {
  core::GhosttySessionFact fact;
  fact.instance = core::ServerInstanceId{300, 2};
  fact.terminal = std::move(terminal);
  fact.name = "agent";
  fact.device = core::GhosttyTerminalDevice{"/dev/ttys010", ""};
  fact.pid = 700;
  fact.observation = core::GhosttyObservation{true, true, core::ClosedFact::Granted,
                                              core::ClosedFact::Granted, core::ClosedFact::Granted};
  fact.measured_column = core::GhosttyMeasuredColumn{"native-process-api", true, true, false, true};
  return Row{core::Transport::Ghostty, std::move(fact)};
}

DeskOptions with_settings(core::Settings settings) {
  DeskOptions options;
  options.settings = std::move(settings);
  return options;
}

platform::window_shell::InvokeResult rejected(const shell::AppError& error) {
  return platform::window_shell::InvokeResult::rejected(error.to_json());
}

shell::AppError routing(std::string message, std::string user_action) {
  return shell::AppError{shell::AppErrorCategory::Routing, std::move(message),
                         std::move(user_action)};
}

// The text must be valid JSON, because the parse result is dereferenced without a check.
support::Json parsed(std::string_view text) { return *support::parse_json(text); }

// The wall time starts at a fixed 480,000 hours, which is 20,000 days, so times are the same on
// each run. Expectations that fail in here do not stop the constructor; later steps test what they
// need and leave the rest out.
DropCommandDesk::DropCommandDesk(DeskOptions options)
    : clock_(std::make_shared<support::FakeClock>(support::WallInstant{std::chrono::hours(480'000)},
                                                  std::chrono::hours(1))) {
  auto shell_options =
      platform::window_shell::FakeShellOptions::with_folders(data_dir(), cache_dir());
  // The commands get the same clock as the store and the core. The dispatcher has to be in the
  // hooks before the handle is made, since the options are moved into it.
  shell::CommandBodies bodies;
  shell::register_commands(bodies, clock_);
  shell_options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  app_ = std::make_unique<platform::window_shell::FakeAppHandle>(std::move(shell_options));

  auto dir = persistence::DomainDir::resolve(*app_);
  EXPECT_TRUE(dir.has_value());
  auto capture_dir = capture_store::CaptureDir::resolve(*app_);
  EXPECT_TRUE(capture_dir.has_value());
  if (dir && capture_dir) {
    capture_store::CaptureStoreSeams seams;
    seams.fs = options.store_fs;
    seams.outside_look_deadline = options.outside_look_deadline;
    seams.before_outside_look = options.before_outside_look;
    auto opened = capture_store::CaptureStore::open(std::move(capture_dir).value(), *dir, clock_,
                                                    std::move(seams));
    EXPECT_TRUE(opened.has_value());
    // store_ stays null when a folder does not resolve or the store does not open.
    if (opened) store_ = opened->store;
  }
  // Ids are gathered for history_json, captures first: two captures and one screenshot put the
  // screenshot at index 2. A screenshot that cannot be registered is skipped, and the ids after it
  // move up by one.
  std::vector<std::string> stored;
  for (int i = 0; store_ && i < options.captures_before_start; ++i) stored.push_back(add_capture());
  for (const auto& screenshot : options.screenshots_before_start) {
    if (!store_) break;
    auto registered = store_->register_external_blocking(screenshot.string(), clock_->now());
    EXPECT_TRUE(registered.has_value()) << screenshot << ": " << registered.error().message();
    if (registered) stored.push_back(registered->id);
  }
  core::HistoryDocument history;
  if (dir && options.history_json) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // load below sees the whole text. If the load fails, the core starts with an empty history.
    std::ofstream(data_dir() / "history.json", std::ios::binary) << options.history_json(stored);
    auto loaded = persistence::read::load<persistence::HistoryFile>(**dir);
    EXPECT_TRUE(loaded.has_value()) << "the history fixture does not load";
    if (loaded) history = std::move(loaded->document);
  }

  // Every transport has a scan lane: the test answers for them.
  core::CoreBoot boot;
  // All that the core is to start with must be in boot before build_with(), which takes it by
  // move.
  boot.settings = std::move(options.settings);
  boot.last_target = std::move(options.last_target);
  boot.session_slots = std::move(options.session_slots);
  boot.history = std::move(history);
  boot.lanes = options.lanes;
  boot.started_at = clock_->monotonic_now();
  if (options.data_folder_refused) {
    boot.degradations.push_back(core::StorageDegradation{
        core::StorageDegradation::Unavailable{*options.data_folder_refused}});
  }
  core::CoreParts parts = core::build_with(std::move(boot), clock_);
  ports_ = parts.ports;
  snapshots_ = parts.snapshots;
  core_.emplace(parts.handle);
  // The thread owns the actor, and the lambda is mutable because run() is called on that owned
  // copy. The jthread supplies the stop token that the destructor triggers.
  actor_ = std::jthread(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  tap_ = std::make_unique<CoreTap>(*core_, clock_);
  // Commands find the tap's handle as the managed one; core_ stays with the desk for direct calls.
  app_->manage(tap_->handle());
  app_->manage(options.lanes);

  if (options.data_folder_refused) {
    // As the shell's start leaves it: the store closed, the reason kept, no capture session.
    ports_.store->close();
    app_->manage(persistence::DataFolderRefusal{*options.data_folder_refused});
    return;
  }
  // A store was opened only if dir resolved, so from here on dir holds a value.
  if (!store_) return;
  app_->manage(*dir);
  // The context keeps a bare pointer to the pool, so pool_ must outlive the storage worker; the
  // destructor joins the worker before the members go.
  pool_ = std::make_shared<support::BlockingPool>("desk-pool", 2);
  persistence::StoreContext context;
  context.dir = *dir;
  context.capture_store = std::make_shared<capture_store::WorkerCaptureStore>(store_);
  context.pool = pool_.get();
  store_worker_ = std::jthread(persistence::run_local_store,
                               persistence::StoreWorkerInputs{*core_, ports_.store, context});
  // The sweep is requested through core_, so it adds no word to the tap's log. Without it the
  // folder is marked as swept directly.
  if (options.startup_sweep) {
    EXPECT_TRUE(core_->startup_sweep(clock_->now()).has_value());
  } else {
    (*dir)->mark_swept();
  }

  if (options.capture_session) {
    capture::InteractiveCaptureSeams interactive =
        capture::InteractiveCaptureSeams::for_desktop(capture::SessionEnvironment{});
    if (options.fake_area_tool) {
      const auto fixture = folder_.path() / "area.png";
      std::ofstream(fixture, std::ios::binary) << support::one_pixel_png();
      // After -c and the script, sh takes "fake-tool" as $0, the staging file as $1 and the
      // fixture as $2, so the script copies the fixture to the staging file. Passing the paths as
      // arguments, quoted in the script, keeps spaces in them harmless. The fixture path is
      // captured by value, as the command is built after this constructor has returned.
      interactive.command = [fixture](const std::filesystem::path& staging_file) {
        return capture::CaptureCommand{
            "/bin/sh",
            {"-c", "cp \"$2\" \"$1\"", "fake-tool", staging_file.string(), fixture.string()},
            std::nullopt};
      };
      interactive.clock = clock_;
    }
    // The one pasteboard is passed twice, once for writing text and once for reading images, so a
    // test sees both sides through pasteboard().
    app_->manage(std::make_shared<capture::CaptureSession>(
        store_, capture::StagingArea(folder_.path() / "staging"), pasteboard_, pasteboard_,
        std::move(interactive)));
  }
}

// The tap goes first, so its thread can still send to a running core while it finishes. Then the
// actor stops, and the storage worker is joined without a stop request of its own, so it has to
// end by itself once the core is gone. The app is reset by hand: by member order it would outlast
// the store and the pool. folder_ is declared first and is therefore destroyed last, after
// whatever uses its files.
DropCommandDesk::~DropCommandDesk() {
  tap_.reset();
  if (actor_.joinable()) {
    actor_.request_stop();
    actor_.join();
  }
  if (store_worker_.joinable()) store_worker_.join();
  app_.reset();
}

support::Result<void, capture::ClipboardWriteError> InProcessPasteboard::write_text(
    std::string_view text) {
  std::lock_guard lock(mutex_);
  // A refused write is not recorded, so texts() holds only what was accepted.
  if (refuse_writes_) return support::unexpected(*refuse_writes_);
  texts_.emplace_back(text);
  return {};
}

support::Result<std::optional<capture::ClipboardImage>, capture::ClipboardImageReadError>
InProcessPasteboard::read_image() {
  std::lock_guard lock(mutex_);
  // Counts the attempt even when there is no image. The image stays in place, so repeated reads
  // find the same one.
  ++reads_;
  return image_;
}

std::vector<std::string> InProcessPasteboard::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

int InProcessPasteboard::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

void InProcessPasteboard::set_image(std::optional<capture::ClipboardImage> image) {
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
}

void InProcessPasteboard::refuse_writes(capture::ClipboardWriteError why) {
  std::lock_guard lock(mutex_);
  // Nothing in this class clears the refusal again; a test that needs writes to work afterwards
  // needs a new desk.
  refuse_writes_ = why;
}

platform::window_shell::InvokeResult DropCommandDesk::call(const std::string& command,
                                                           support::Json args) {
  return call_from("hud", command, std::move(args));
}

platform::window_shell::InvokeResult DropCommandDesk::call_from(const std::string& window,
                                                                const std::string& command,
                                                                support::Json args) {
  return app_->invoke_and_wait(window, command, std::move(args));
}

// Asks the core directly, so the polling loops below do not fill the log with "snapshot". On
// failure the test is marked failed and a default snapshot comes back.
core::AppSnapshot DropCommandDesk::snapshot() const {
  auto snapshot = core_->snapshot();
  EXPECT_TRUE(snapshot.has_value());
  return snapshot.value_or(core::AppSnapshot{});
}

// Needs an open store. An empty id means that storing failed, which has already been reported as a
// test failure.
std::string DropCommandDesk::add_capture() {
  auto stored = store_->store_capture(support::one_pixel_png());
  EXPECT_TRUE(stored.has_value());
  return stored ? stored->id : std::string();
}

std::filesystem::path DropCommandDesk::capture_path(const std::string& id) const {
  auto resolved = store_->prepare_preview(id);
  EXPECT_TRUE(resolved.has_value()) << id;
  return resolved ? resolved->capture.path : std::filesystem::path();
}

// Starts the Drop straight at the core and returns only after the pins are seen or the wait runs
// out. An empty result means that the bundle was rejected or the core did not start the Drop.
std::string DropCommandDesk::begin_drop(const std::vector<std::string>& capture_ids) {
  std::vector<core::ContextBundleItem> items;
  for (const auto& id : capture_ids) items.push_back(core::ContextBundleItem::available(id));
  auto bundle = core::ContextBundle::try_from_items(std::move(items));
  EXPECT_TRUE(bundle.has_value());
  if (!bundle) return {};
  auto start = core_->begin_drop_with_bundle(std::move(bundle).value(), clock_->now());
  EXPECT_TRUE(start && std::holds_alternative<core::DropStart::Started>(start->value));
  if (!start || !std::holds_alternative<core::DropStart::Started>(start->value)) return {};
  // The storage worker pins the Drop's captures after the core started it; a test that
  // then deletes an image must not race that pin.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto pinned = [&] {
    // Looks for a record of this Drop that is not pinned yet. An id with no record in the index
    // does not count against it: with ids a and b, a pinned and b absent, the answer is true.
    return store_->with_index([&](const std::vector<capture_store::CaptureRecord>& records) {
      for (const auto& record : records) {
        const bool in_drop =
            std::find(capture_ids.begin(), capture_ids.end(), record.id) != capture_ids.end();
        if (in_drop && !record.refs.active_drop) return false;
      }
      return true;
    });
  };
  // The wait runs on the real steady clock, because the desk's fake clock moves only when told to
  // and would never reach a deadline.
  while (!pinned() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  // A missing pin fails the test, but the Drop has started, so its id is still returned.
  EXPECT_TRUE(pinned()) << "the storage worker never pinned the Drop's captures";
  return std::get<core::DropStart::Started>(start->value).drop_id;
}

// Each call moves the shared fake clock ten minutes on, which everything else timed by it sees as
// well, so list the sessions before starting anything that must not age.
std::vector<core::SessionKey> DropCommandDesk::list(const std::vector<Row>& rows) {
  // Every transport's next scan is due by then.
  clock_->advance(std::chrono::minutes(10));
  EXPECT_TRUE(core_->scan_tick(clock_->monotonic_now()).has_value());
  // Answers whatever is queued and stops at the first empty look, without waiting. A transport
  // that has no rows still gets an answer, an empty one.
  while (auto request = ports_.scan->try_receive()) {
    core::ScanResult result;
    result.transport = request->transport;
    result.epoch = request->epoch;
    result.observed_at = clock_->now();
    result.socket_count = 1;
    std::vector<core::SessionFact> facts;
    std::vector<core::GhosttySessionFact> surfaces;
    for (const Row& row : rows) {
      if (row.transport != request->transport) continue;
      if (const auto* fact = std::get_if<core::SessionFact>(&row.fact)) facts.push_back(*fact);
      if (const auto* surface = std::get_if<core::GhosttySessionFact>(&row.fact)) {
        surfaces.push_back(*surface);
      }
    }
    // The list is picked by the request's transport, not by the type of the rows.
    if (request->transport == core::Transport::Ghostty) {
      result.sessions = std::move(surfaces);
    } else {
      result.sessions = std::move(facts);
    }
    // A tmux result also carries an outcome per socket. The socket is the one tmux_row() puts in
    // its facts, and the count of 1 above matches this single entry.
    if (request->transport == core::Transport::Tmux) {
      result.outcomes = {
          core::SocketOutcome{core::SocketRef::from_path(core::testing::kDefaultSocket),
                              core::SocketResultKind::Listed,
                              {},
                              false}};
    }
    // Token, revision and epoch are handed back as they came in the request, so that the answer
    // belongs to the scan that was asked for.
    EXPECT_TRUE(core_->report_scan_outcome(request->token, request->revision, std::move(result)));
  }
  const core::AppSnapshot shown = snapshot();
  std::vector<core::SessionKey> keys;
  for (const Row& row : rows) {
    const std::string id =
        std::visit(core::Overloaded{[](const core::SessionFact& f) { return f.id; },
                                    [](const core::GhosttySessionFact& f) { return f.terminal; }},
                   row.fact);
    std::optional<core::SessionKey> found;
    for (const auto& session : shown.sessions) {
      // A key's id may have a prefix in front of the transport's own id, so only the end is
      // compared. "%5" does not match a key ending in "%15", thanks to the percent sign. If ids of
      // one transport end in one another, the last match wins, so choose ids that do not.
      if (session.key.transport == row.transport && session.key.id.ends_with(id)) {
        found = session.key;
      }
    }
    EXPECT_TRUE(found.has_value()) << "the core did not list " << id;
    // A row that was not found still takes its place with a default key, so keys[i] belongs to
    // rows[i].
    keys.push_back(found.value_or(core::SessionKey{}));
  }
  return keys;
}

// Checks the snapshot before each probe, so no probe is answered once a confirmation is showing.
// Acts are left in their queue for deliver(). If no Drop is active it keeps looking until the 30
// real seconds are over and then fails the test.
std::optional<std::string> DropCommandDesk::probe_until_paused(const core::SessionFact& pane) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto drop = snapshot().active_drop;
    if (drop && drop->confirmation) return drop->confirmation->id;
    if (auto probe = ports_.probe->try_receive()) {
      core_->report_probe(core::testing::probe_report(*probe, clock_->monotonic_now(),
                                                      core::testing::unchanged(pane, true)));
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  const auto drop = snapshot().active_drop;
  ADD_FAILURE() << "the Drop never paused for a confirmation: "
                << (drop ? drop->to_json().dump() : std::string("no Drop"));
  return std::nullopt;
}

// Settled means that the snapshot has no active Drop: it returns true at once if none was begun,
// and it does not tell a delivered Drop from a cancelled one. It confirms nothing itself, so a
// Drop that waits for a confirmation has to be confirmed first.
bool DropCommandDesk::deliver(const core::SessionFact& pane) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!snapshot().active_drop) return true;
    if (auto probe = ports_.probe->try_receive()) {
      core_->report_probe(core::testing::probe_report(*probe, clock_->monotonic_now(),
                                                      core::testing::unchanged(pane, true)));
    } else if (auto act = ports_.act->try_receive()) {
      core::ActReport report = core::testing::act_report(
          *act, core::InjectionOutcome{core::InjectionOutcome::Performed{}});
      // A focus act also reports which client was moved; other acts report only that they were
      // performed.
      if (act->authorisation == core::TransportActKind::Focus) {
        report.tmux_focus = core::TmuxFocusFact{core::TmuxFocusFact::MovedClient{"/dev/ttys009"}};
      }
      core_->report_act(report, clock_->now(), clock_->monotonic_now());
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  const auto drop = snapshot().active_drop;
  ADD_FAILURE() << "the Drop never settled: " << (drop ? drop->to_json().dump() : std::string());
  return false;
}

std::vector<std::filesystem::path> DropCommandDesk::request_files() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a folder that does not exist yet gives an empty list instead of an
  // exception. The order of the entries is unspecified, so sort them before comparing several.
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir() / "drop-requests", ec)) {
    files.push_back(entry.path());
  }
  return files;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, the same as an empty file.
std::string DropCommandDesk::read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnwick::commands::testing
