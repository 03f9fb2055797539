// SSH Drops: the upload of the images to the host between validation point 2 and the
// paste, with the staging adapter stood in by the test on the staging queue.

#include "core/actor/drop_handlers/drop_staging.hpp"

#include <gtest/gtest.h>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;

using testing::kDeskAt;
constexpr const char* kHost = testing::kSshHost;
constexpr const char* kRemoteDir = "/home/dev/.cache/tarnwick/staging/k3v9";

RemoteStageOutcome staged(std::vector<std::string> paths,
                          std::optional<std::string> request_path = std::nullopt) {
  return {
      RemoteStageOutcome::Staged{std::move(paths), std::move(request_path), StageVerify::Sha256}};
}

RemoteStageOutcome failed(RemoteStageFailure failure, bool files_left) {
  return {RemoteStageOutcome::Failed{failure, files_left}};
}

// A core with one configured SSH host and one agent pane listed on it; the test also
// stands in for the staging, sweep and remote scan lanes. The pane's tmux is 3.3a unless
// another version is given, and its scan found that it evaluates the guard of the acts
// unless `guard` says otherwise.
struct SshRig : testing::DropRig {
  explicit SshRig(std::string tmux_version = "3.3a",
                  GuardCheckAnswer guard = GuardCheckAnswer::Evaluated) {
    drop_ports.staging = ports.remote_staging.get();
    drop_ports.sweep = ports.remote_sweep.get();
    drop_ports.remote_scan = ports.remote_scan.get();
    image_path = "/Users/dev/Library/Caches/tarnwick/captures/cap-a1.png";
    state.snapshot.settings.remote_hosts = {RemoteHostConfig{kHost, "Build box", kDeskAt}};
    SessionFact pane = testing::ssh_agent_pane();
    pane.server_version = std::move(tmux_version);
    testing::register_scan(state, testing::ssh_scan(pane, guard), next_health_id);
    state.reproject_sessions();
    for (auto* rows : {&state.snapshot.sessions, &state.registered_views}) {
      for (auto& row : *rows) {
        row.agent = AgentKind::ClaudeCode;
        row.status = AgentStatus::Ready;
      }
    }
    key = state.snapshot.sessions.at(0).key;
    seen = testing::unchanged(pane, false);
  }

  RemoteStageRequest take_staging() {
    auto request = ports.remote_staging->try_receive();
    EXPECT_TRUE(request.has_value());
    return request ? *request : RemoteStageRequest{};
  }
  // As the actor handles the staging adapter's report.
  bool report_staging(RemoteStageToken token, RemoteStageOutcome outcome, MonotonicInstant now) {
    const bool recorded =
        apply_remote_stage_report(state, token, kHost, std::move(outcome), drop_ports.sweep, cell);
    apply_drop_stage_report(state, token, std::string(kDeskAt), now, drop_ports, cell);
    return recorded;
  }
  // From the choice of target to the staging request, both probes answered at once.
  RemoteStageRequest run_to_staging(MonotonicInstant at) {
    answer_probe(take_probe(), at);
    answer_probe(take_probe(), at);
    EXPECT_EQ(stage(), DropStage::Validated1);
    return take_staging();
  }
  std::string failure_text() const {
    const auto& failure = state.snapshot.active_drop->failure;
    return failure && failure->blocked ? failure->blocked->reason : std::string("(no block)");
  }
  const RemoteHostHealth& health() const { return state.snapshot.remote_host_health.at(0); }
};

TEST(DropStaging, AttachOnlyUploadsThenPastesTheRemotePath) {
  SshRig rig;
  const std::string id = rig.begin();
  rig.select(rig.t0);
  auto p0 = rig.take_probe();
  EXPECT_EQ(p0.budget, std::chrono::seconds(5));
  rig.answer_probe(p0, rig.t0 + 100ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 200ms);

  // Validation point 2 passed on the remote pane: the upload starts, nothing is typed.
  auto request = rig.take_staging();
  EXPECT_EQ(request.alias, kHost);
  EXPECT_EQ(request.captures, std::vector<std::string>{"cap-a1"});
  EXPECT_FALSE(request.request_file);  // a one-line payload needs no request file
  EXPECT_FALSE(rig.ports.act->try_receive());
  EXPECT_EQ(rig.stage(), DropStage::Validated1);
  EXPECT_EQ(rig.state.snapshot.active_drop->uploading_to,
            std::optional<std::string>("Build box (build-1)"));
  EXPECT_EQ(rig.tick(rig.t0 + 1s), rig.t0 + 200ms + 180s);

  const std::string remote = std::string(kRemoteDir) + "/1.png";
  rig.state.snapshot.remote_host_health = {RemoteHostHealth{
      kHost, std::nullopt, RemoteHealthFailure::from({RemoteFailureClass::Unreachable}),
      std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_TRUE(rig.report_staging(request.token, staged({remote}), rig.t0 + 3s));
  EXPECT_EQ(rig.health().verify, StageVerify::Sha256);
  EXPECT_FALSE(rig.health().last_failure);
  // The host's old staging folders are cleaned up after a successful upload.
  auto sweep = rig.ports.remote_sweep->try_receive();
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->alias, kHost);
  // Point 2 is judged again on a fresh probe, under the Drop's span from the report.
  EXPECT_EQ(rig.tick(rig.t0 + 4s), rig.t0 + 3s + drop_deadline_span(Transport::SshTmux));
  rig.answer_probe(rig.take_probe(), rig.t0 + 4s);
  auto paste = rig.take_act();
  EXPECT_EQ(std::get<PasteWork>(paste.work).text,
            "Analyze this screenshot and help me address the issue: " + remote);
  rig.answer_act(paste, rig.t0 + 5s);
  rig.answer_probe(rig.take_probe(), rig.t0 + 6s);

  EXPECT_FALSE(rig.state.snapshot.active_drop);
  EXPECT_FALSE(rig.ports.act->try_receive());  // a remote pane is never focused
  ASSERT_EQ(rig.state.history.records.size(), 1u);
  EXPECT_EQ(rig.state.history.records[0].drop_id, id);
  EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
  EXPECT_FALSE(rig.state.remote_stagings.busy());
  EXPECT_EQ(rig.tick(rig.t0 + 7s), std::nullopt);
}

TEST(DropStaging, AttachAndSendWithTwoImagesPointsToTheUploadedRequestFile) {
  SshRig rig;
  rig.state.snapshot.settings.attach_and_send_enabled = true;
  rig.begin({"cap-a1", "cap-b2"});
  rig.image_path = "/local/cap-a1.png\n/local/cap-b2.png";
  rig.select(rig.t0, DropIntent::AttachAndSend);
  auto request = rig.run_to_staging(rig.t0 + 100ms);
  EXPECT_EQ(request.captures, (std::vector<std::string>{"cap-a1", "cap-b2"}));
  ASSERT_TRUE(request.request_file);
  EXPECT_EQ(request.request_file->session.key, rig.key);
  // The adapter renders the request file with the uploaded paths, never the local ones.
  auto contents = request.request_file->contents({"/r/1.png", "/r/2.png"});
  ASSERT_TRUE(contents && *contents);
  EXPECT_NE((*contents)->find("/r/1.png\n/r/2.png"), std::string::npos);
  EXPECT_EQ((*contents)->find("/local/"), std::string::npos);

  const std::string request_path = std::string(kRemoteDir) + "/3.md";
  rig.report_staging(request.token, staged({"/r/1.png", "/r/2.png"}, request_path), rig.t0 + 2s);
  rig.answer_probe(rig.take_probe(), rig.t0 + 2s);
  auto paste = rig.take_act();
  EXPECT_EQ(std::get<PasteWork>(paste.work).text,
            "Read this request file and follow its instructions for the listed screenshots: " +
                request_path);
  rig.answer_act(paste, rig.t0 + 3s);
  rig.answer_probe(rig.take_probe(), rig.t0 + 4s);
  auto enter = rig.take_act();
  EXPECT_EQ(enter.authorisation, TransportActKind::Enter);
  rig.answer_act(enter, rig.t0 + 5s);

  EXPECT_FALSE(rig.state.snapshot.active_drop);
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  EXPECT_EQ(rig.state.snapshot.toasts[0].message,
            "Sent to agent on Build box (build-1) — switch to the terminal connected to it");
  EXPECT_EQ(rig.state.history.records.at(0).result.text(), "done");
}

// What the adapter reports decides how the Drop fails and what the host's row shows.
TEST(DropStaging, FailedUploadParksTheDropAndMarksTheHost) {
  struct Case {
    const char* name;
    RemoteStageOutcome outcome;
    std::string reason;
    std::optional<RemoteHealthFailureClass> host_failure;
    bool cleanup_left;
  };
  const Case cases[] = {
      {"host unreachable, nothing left", failed({RemoteFailureClass::Unreachable}, false),
       std::string(sentence(RemoteHealthFailureClass::Unreachable)),
       RemoteHealthFailureClass::Unreachable, false},
      {"checksum mismatch, files may remain",
       failed({RemoteStageFailure::Staging::ChecksumMismatch}, true),
       std::string(sentence(RemoteHealthFailureClass::ChecksumMismatch)),
       RemoteHealthFailureClass::ChecksumMismatch, true},
      {"staged, but one path short", staged({}),
       std::string(sentence(RemoteHealthFailureClass::ProtocolMismatch)), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshRig rig;
    rig.begin();
    rig.select(rig.t0);
    auto request = rig.run_to_staging(rig.t0 + 100ms);
    EXPECT_TRUE(rig.report_staging(request.token, c.outcome, rig.t0 + 2s));
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    EXPECT_EQ(rig.failure_text(), c.reason);
    EXPECT_FALSE(rig.ports.probe->try_receive());
    EXPECT_FALSE(rig.ports.act->try_receive());
    EXPECT_EQ(rig.ports.remote_sweep->try_receive().has_value(), !c.host_failure);
    EXPECT_EQ(rig.health().last_failure ? std::optional(rig.health().last_failure->failure_class)
                                        : std::nullopt,
              c.host_failure);
    EXPECT_EQ(rig.health().last_cleanup ==
                  std::optional(RemoteCleanupResult{RemoteCleanupResult::Left{}}),
              c.cleanup_left);
  }
}

// A payload the pane could not take as one block is refused at validation point 2, from
// the state that point judges, before anything is uploaded or typed.
TEST(DropStaging, PayloadThePaneCannotTakeIsRefusedBeforeTheUpload) {
  SshRig rig("3.7");  // reports the bracketed-paste flag, so the note keeps its lines
  rig.begin();
  rig.image_path = "/local/cap-a1.png";
  rig.select(rig.t0, DropIntent::AttachOnly, "first line\nsecond line");
  PaneObservation pane = rig.seen;
  pane.bracketed_paste = true;
  rig.answer_probe(rig.take_probe(), rig.t0 + 100ms, pane);
  ASSERT_EQ(rig.stage(), DropStage::Validated1);
  pane.bracketed_paste = false;  // turned off meanwhile
  rig.answer_probe(rig.take_probe(), rig.t0 + 200ms, pane);
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  ASSERT_TRUE(rig.state.snapshot.active_drop->failure->blocked);
  EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->lead, "Nothing was sent.");
  EXPECT_EQ(rig.failure_text(), BlockReason::mismatch(Check::PasteAsBlock).message());
  EXPECT_FALSE(rig.ports.remote_staging->try_receive());
  EXPECT_FALSE(rig.state.remote_stagings.busy());
  EXPECT_FALSE(rig.ports.act->try_receive());
}

// A host whose tmux reports the bracketed-paste flag gets the built-in prompt over two
// lines; the look after the upload decides what is pasted, and a pane that takes no pasted
// block gets the one-line form with the uploaded path. A template of the user's that spans
// lines is still refused before anything is uploaded.
TEST(DropStaging, ABuiltInPromptGoesOnOneLineToARemotePaneThatTakesNoPastedBlock) {
  const std::string remote = std::string(kRemoteDir) + "/1.png";
  const std::string analyze = "Analyze this screenshot and help me address the issue:";
  struct Case {
    const char* why;
    std::optional<std::string> template_body;
    // The pane's flag at the two looks before the upload and at the look after it.
    bool flag_at_choice, flag_before_upload, flag_after_upload;
    std::optional<std::string> pasted;
  };
  const Case cases[] = {
      {"the flag off at every look", std::nullopt, false, false, false, analyze + " " + remote},
      // Judged again on the look after the upload, with the uploaded path.
      {"the flag turned off during the upload", std::nullopt, true, true, false,
       analyze + " " + remote},
      {"the flag on", std::nullopt, true, true, true, analyze + "\n" + remote},
      {"a template of the user's with two lines", "Look:\n{image_path}", false, false, false,
       std::nullopt},
  };
  // One Drop per case; an assertion ends only its own case.
  auto run = [&](const Case& c) {
    SshRig rig("3.8");
    rig.begin();
    DropContext context;
    context.image_path = rig.image_path;
    context.template_body = c.template_body;
    ASSERT_TRUE(select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0, context,
                                   DropIntent::AttachOnly, rig.drop_ports, rig.cell));
    PaneObservation pane = rig.seen;
    pane.bracketed_paste = c.flag_at_choice;
    rig.answer_probe(rig.take_probe(), rig.t0 + 100ms, pane);
    if (rig.stage() != DropStage::Failed) {
      pane.bracketed_paste = c.flag_before_upload;
      rig.answer_probe(rig.take_probe(), rig.t0 + 200ms, pane);
    }
    if (!c.pasted) {
      EXPECT_EQ(rig.stage(), DropStage::Failed);
      EXPECT_EQ(rig.failure_text(), BlockReason::mismatch(Check::PasteAsBlock).message());
      EXPECT_FALSE(rig.ports.remote_staging->try_receive());
      EXPECT_FALSE(rig.ports.act->try_receive());
      return;
    }
    auto request = rig.take_staging();
    rig.report_staging(request.token, staged({remote}), rig.t0 + 2s);
    pane.bracketed_paste = c.flag_after_upload;
    rig.answer_probe(rig.take_probe(), rig.t0 + 2s, pane);
    auto paste = rig.take_act();
    EXPECT_EQ(std::get<PasteWork>(paste.work).text, *c.pasted);
    rig.answer_act(paste, rig.t0 + 3s);
    rig.answer_probe(rig.take_probe(), rig.t0 + 4s, pane);
    EXPECT_FALSE(rig.state.snapshot.active_drop);
    EXPECT_EQ(rig.state.history.records.size(), 1u);
    ASSERT_FALSE(rig.state.history.records.empty());
    EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    run(c);
  }
}

// A host whose tmux did not evaluate the guard of the acts when it was scanned would hold
// every paste back after the upload: the choice is refused before anything is probed or
// uploaded, in a sentence naming the version the host's tmux reported, and the Drop waits
// for another target.
TEST(DropStaging, AHostWhoseTmuxCannotEvaluateTheGuardIsRefusedAtTheChoice) {
  const std::string action =
      "Copy the path and paste it yourself, or run a newer tmux on that host and choose the "
      "target again.";
  struct Case {
    const char* version;
    std::string message;
  };
  const Case cases[] = {
      {"2.5",
       "The tmux on Build box (build-1) reports version 2.5 and could not evaluate the check "
       "that keeps Tarnwick's text out of a session you did not pick, so Tarnwick will not "
       "paste there."},
      // A version the scan could not read is not guessed at.
      {"",
       "The tmux on Build box (build-1) did not report its version and could not evaluate "
       "the check that keeps Tarnwick's text out of a session you did not pick, so Tarnwick "
       "will not paste there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    SshRig rig(c.version, GuardCheckAnswer::Misread);
    rig.begin();
    DropContext context;
    context.image_path = rig.image_path;
    auto chosen = select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0, context,
                                     DropIntent::AttachOnly, rig.drop_ports, rig.cell);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), refused(c.message, action));
    EXPECT_EQ(rig.stage(), DropStage::Captured);
    EXPECT_FALSE(rig.ports.probe->try_receive());
    EXPECT_FALSE(rig.ports.remote_staging->try_receive());
    EXPECT_FALSE(rig.state.remote_stagings.busy());
  }
}

// What the host's tmux answered to the guard's check when it was scanned decides the
// choice. Only the answer of a tmux that evaluates the guard lets the Drop go on. No answer
// at all (the host's server was restarted between the pane list and the check) says
// nothing of that tmux: it is not refused as too old, its host is scanned again and the
// user picks again from the refreshed list; nothing is probed or uploaded meanwhile.
TEST(DropStaging, TheChoiceFollowsWhatTheHostsTmuxAnsweredToTheGuardCheck) {
  struct Case {
    const char* why;
    GuardCheckAnswer guard;
    std::optional<CoreError> refusal;  // none: the Drop goes on to its first probe
    bool rescans;
  };
  const Case cases[] = {
      // The guarded path stays open and asks for no scan.
      {"evaluated", GuardCheckAnswer::Evaluated, std::nullopt, false},
      // An older tmux: a scan again would get the same answer.
      {"misread", GuardCheckAnswer::Misread,
       refused("The tmux on Build box (build-1) reports version 3.8 and could not evaluate the "
               "check that keeps Tarnwick's text out of a session you did not pick, so "
               "Tarnwick will not paste there.",
               "Copy the path and paste it yourself, or run a newer tmux on that host and "
               "choose the target again."),
       false},
      // The fault: a server that did not answer at that moment made a 3.8 "too old".
      {"unanswered", GuardCheckAnswer::Unanswered,
       refused("Tarnwick could not check the tmux on Build box (build-1) just now, so it will "
               "not paste there yet. It is scanning that host again.",
               "Choose the target again once the list refreshes, or copy the path and paste it "
               "yourself."),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SshRig rig("3.8", c.guard);
    rig.begin();
    DropContext context;
    context.image_path = rig.image_path;
    auto chosen = select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0, context,
                                     DropIntent::AttachOnly, rig.drop_ports, rig.cell);
    if (c.refusal) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), *c.refusal);
      EXPECT_EQ(rig.stage(), DropStage::Captured);
      EXPECT_FALSE(rig.ports.probe->try_receive());
      EXPECT_FALSE(rig.ports.remote_staging->try_receive());
      EXPECT_FALSE(rig.state.remote_stagings.busy());
    } else {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
      EXPECT_TRUE(rig.ports.probe->try_receive());
    }
    auto scan = rig.ports.remote_scan->try_receive();
    ASSERT_EQ(scan.has_value(), c.rescans);
    if (scan) {
      EXPECT_EQ(scan->aliases, std::vector<std::string>{kHost});
    }
  }
}

// The host scanned again after it gave no answer: once its tmux answers the check, the
// refreshed row takes the pick, and the Drop goes on to its first probe.
TEST(DropStaging, AHostScannedAgainAfterNoAnswerTakesThePickOnceItsTmuxAnswers) {
  SshRig rig("3.8", GuardCheckAnswer::Unanswered);
  // The rig's listing of the host stands for its first remote scan.
  (void)rig.state.remote_scan_epochs.take();
  rig.begin();
  DropContext context;
  context.image_path = rig.image_path;
  ASSERT_FALSE(select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0, context,
                                  DropIntent::AttachOnly, rig.drop_ports, rig.cell));
  auto scan = rig.ports.remote_scan->try_receive();
  ASSERT_TRUE(scan);

  SessionFact pane = testing::ssh_agent_pane();
  pane.server_version = "3.8";
  RemoteHostScans answered = {
      {kHost, RemoteScanOutcome{RemoteScanOutcome::Panes{
                  {{pane, kHost, std::nullopt, GuardCheckAnswer::Evaluated}}, {}}}}};
  ASSERT_TRUE(rig.state.apply_remote_scan_report(scan->token, std::move(answered), kDeskAt,
                                                 *rig.ports.remote_scan, rig.cell));
  ASSERT_EQ(rig.state.snapshot.sessions.size(), 1u);
  const SessionKey refreshed = rig.state.snapshot.sessions[0].key;
  ASSERT_TRUE(select_drop_target(rig.state, std::nullopt, refreshed, kDeskAt, rig.t0, context,
                                 DropIntent::AttachOnly, rig.drop_ports, rig.cell));
  EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
  EXPECT_TRUE(rig.ports.probe->try_receive());
  EXPECT_FALSE(rig.ports.remote_scan->try_receive());
}

// Before any pick, the rows of a host whose tmux answered the guard's check wrongly say
// what the choice would refuse them with, and offer only what a row Tarnwick cannot act
// on offers. A host that answered as it should, or not at all (scanned again at the
// choice), keeps its rows attachable.
TEST(DropStaging, RowsOfAHostWhoseTmuxCannotEvaluateTheGuardSayWhyBeforeThePick) {
  struct Case {
    const char* why;
    GuardCheckAnswer guard;
    Attachability attachability;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      // The ordinary host: nothing to say.
      {"evaluated", GuardCheckAnswer::Evaluated, Attachability::Attachable, std::nullopt},
      // Until now the user learnt this only when picking the row.
      {"misread", GuardCheckAnswer::Misread, Attachability::ActUnsupported,
       "The tmux on Build box (build-1) reports version 3.8 and could not evaluate the check "
       "that keeps Tarnwick's text out of a session you did not pick, so Tarnwick will not "
       "paste there. Copy the path and paste it yourself, or run a newer tmux on that host and "
       "choose the target again."},
      // Nothing is known of that tmux: the row must not be called too old.
      {"unanswered", GuardCheckAnswer::Unanswered, Attachability::Attachable, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SshRig rig("3.8", c.guard);
    for (const auto* rows : {&rig.state.snapshot.sessions, &rig.state.registered_views}) {
      ASSERT_EQ(rows->size(), 1u);
      EXPECT_EQ(rows->at(0).attachability, c.attachability);
      EXPECT_EQ(rows->at(0).unavailable_reason, c.reason);
    }
  }
}

// A staging that never starts fails the Drop before anything is typed.
TEST(DropStaging, UploadThatCannotStartParksTheDrop) {
  enum class Setup { AnotherUpload, QueueFull, HostRemoved };
  struct Case {
    const char* name;
    Setup setup;
    std::string reason;
  };
  const Case cases[] = {
      {"another upload to the host", Setup::AnotherUpload,
       "Another upload to this SSH host was still running."},
      {"staging queue full", Setup::QueueFull, "Tarnwick could not start /usr/bin/ssh."},
      {"host removed after the choice", Setup::HostRemoved,
       "Tarnwick could not start uploading the screenshots to this SSH host."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshRig rig;
    rig.begin();
    rig.select(rig.t0);
    switch (c.setup) {
      case Setup::AnotherUpload:
        ASSERT_TRUE(stage_remote_bundle(rig.state, kHost, {"cap-z9"}, std::nullopt, rig.t0,
                                        rig.drop_ports.staging));
        rig.take_staging();
        break;
      case Setup::QueueFull:
        while (rig.ports.remote_staging->try_send(RemoteStageRequest{}) == support::TrySend::Sent) {
        }
        break;
      case Setup::HostRemoved:
        rig.state.snapshot.settings.remote_hosts.clear();
        break;
    }
    rig.answer_probe(rig.take_probe(), rig.t0 + 100ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 100ms);
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    EXPECT_EQ(rig.failure_text(), c.reason);
    EXPECT_FALSE(rig.ports.act->try_receive());
    if (c.setup == Setup::QueueFull) {
      // The staging that could not be queued is finished at once, so the host is free.
      EXPECT_FALSE(rig.state.remote_stagings.busy());
      auto state = rig.state.remote_stagings.state(0);
      ASSERT_TRUE(state);
      const auto& finished = std::get<RemoteStageOutcome::Failed>(state->value);
      EXPECT_EQ(finished.failure, RemoteStageFailure{RemoteFailureClass::SshUnavailable});
      EXPECT_FALSE(finished.files_left);
    }
  }
}

// A staging whose report never comes ends at its own deadline, whether or not a Drop
// still waits for it; its late report then changes nothing.
TEST(DropStaging, UnansweredUploadEndsAtItsDeadline) {
  for (const bool drop_waits : {true, false}) {
    SCOPED_TRACE(drop_waits ? "a Drop waits" : "the Drop was cancelled");
    SshRig rig;
    rig.begin();
    rig.select(rig.t0);
    auto request = rig.run_to_staging(rig.t0);
    const MonotonicInstant due = rig.t0 + 180s;
    if (!drop_waits) {
      EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
      EXPECT_EQ(rig.state.history.records.at(0).result.text(), "cancelled");
      EXPECT_TRUE(rig.state.remote_stagings.busy());
    }
    // The driver is told about the staging even when no Drop is left.
    EXPECT_EQ(rig.tick(due - 1ns), due);
    const auto revision = rig.published_revision();
    EXPECT_EQ(rig.tick(due), std::nullopt);
    EXPECT_GT(rig.published_revision(), revision);

    EXPECT_FALSE(rig.state.remote_stagings.busy());
    ASSERT_TRUE(rig.health().last_failure);
    EXPECT_EQ(rig.health().last_failure->failure_class, RemoteHealthFailureClass::TimedOut);
    EXPECT_EQ(rig.health().last_cleanup, RemoteCleanupResult{RemoteCleanupResult::Left{}});
    if (drop_waits) {
      EXPECT_EQ(rig.stage(), DropStage::Failed);
      EXPECT_EQ(rig.failure_text(),
                "Uploading the screenshots to the SSH host did not finish in time.");
    }

    const auto before = rig.state.snapshot;
    EXPECT_FALSE(rig.report_staging(request.token, staged({"/r/1.png"}), due + 1s));
    EXPECT_EQ(rig.state.snapshot.remote_host_health, before.remote_host_health);
    EXPECT_EQ(rig.state.snapshot.active_drop, before.active_drop);
    EXPECT_FALSE(rig.ports.probe->try_receive());
    EXPECT_FALSE(rig.ports.remote_sweep->try_receive());
  }
}

TEST(DropStaging, CancelDuringUploadLeavesTheReportToTheHostRow) {
  SshRig rig;
  rig.begin();
  rig.select(rig.t0);
  auto request = rig.run_to_staging(rig.t0);
  EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  EXPECT_FALSE(rig.state.snapshot.active_drop);

  EXPECT_TRUE(rig.report_staging(request.token, staged({"/r/1.png"}), rig.t0 + 5s));
  EXPECT_EQ(rig.health().verify, StageVerify::Sha256);
  EXPECT_FALSE(rig.state.remote_stagings.busy());
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  EXPECT_FALSE(rig.ports.probe->try_receive());
  EXPECT_EQ(rig.tick(rig.t0 + 6s), std::nullopt);  // nothing left to wait for
}

TEST(DropStaging, TheUploadNamesTheHostByTheLabelItHasNow) {
  SshRig rig;
  rig.begin();
  rig.select(rig.t0);
  rig.run_to_staging(rig.t0 + 100ms);
  ASSERT_EQ(rig.state.snapshot.active_drop->uploading_to,
            std::optional<std::string>("Build box (build-1)"));
  // The user set the host up again under another label; the next scan lists its pane.
  ASSERT_TRUE(rig.state.remove_remote_host(kHost, rig.cell));
  ASSERT_TRUE(rig.state.add_remote_host(kHost, "Render farm", kDeskAt, rig.cell));
  rig.state.remote_scan_epochs.take();  // the rig's own listing was the first remote scan
  ASSERT_EQ(rig.state.request_remote_scan(*rig.ports.remote_scan, rig.cell),
            RemoteScanStart::Started);
  auto request = rig.ports.remote_scan->try_receive();
  ASSERT_TRUE(request);
  RemoteHostScans results = {{kHost, RemoteScanOutcome{RemoteScanOutcome::Panes{
                                         {{testing::ssh_agent_pane(), kHost, std::nullopt}}, {}}}}};
  ASSERT_TRUE(rig.state.apply_remote_scan_report(request->token, results, kDeskAt,
                                                 *rig.ports.remote_scan, rig.cell));
  EXPECT_EQ(rig.cell.read().value->active_drop->uploading_to,
            std::optional<std::string>("Render farm (build-1)"));
}

}  // namespace
}  // namespace tarnwick::core
