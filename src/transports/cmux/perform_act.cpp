/*
 * Carries out one paste, Return or focus on a cmux surface and reports how far it got. perform_act
 * sets a deadline, shakes hands, compares the process behind the socket with the remembered
 * generation, and then hands one act function an EndpointCall holding the socket path, peer pid
 * and deadline, which the requests that follow share. The outcomes grade what is known: Failed
 * when the act was held back or turned down, Unconfirmed when its effect could not be established,
 * PartiallyPerformed when something was written but its place or fate is unclear. Performed needs
 * evidence beyond a plain acceptance: new text, an unqueued key, or the surface in front.
 */
#include "src/transports/cmux/perform_act.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/parse_tree.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/surface_key.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "src/transports/tmux/host_application.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::cmux {
namespace {

using Outcome = core::InjectionOutcome;
using SteadyClock = std::chrono::steady_clock;

Outcome act_failed(std::string evidence) { return Outcome{Outcome::Failed{std::move(evidence)}}; }
Outcome act_unconfirmed(std::string evidence) {
  return Outcome{Outcome::Unconfirmed{std::move(evidence)}};
}
// cmux keeps no copy of what it was given, so nothing is ever retained.
Outcome act_partly(std::string done, std::string evidence) {
  return Outcome{Outcome::PartiallyPerformed{std::move(done), std::move(evidence), false}};
}

// The payload is new content when it occurs after what the surface showed before; when
// the text scrolled (it no longer starts with the old text) the whole text is searched.
bool shows_as_new(const std::string& before, const std::string& now, const std::string& payload) {
  // Text that already stood on the surface proves nothing, so such a payload, like an empty one,
  // can never be confirmed and the paste ends as Unconfirmed. Pasting "ls" onto a surface that
  // already shows "ls" is one such case.
  if (payload.empty() || before.find(payload) != std::string::npos) return false;
  // With before "$ " and now "$ ls", fresh is "ls" and a payload "ls" is found. If the old first
  // line has scrolled away, the whole text is searched instead; that still proves novelty because
  // the check above ruled the payload out of the old text. The view borrows from now, so nothing
  // is copied.
  const std::string_view fresh =
      now.starts_with(before) ? std::string_view(now).substr(before.size()) : std::string_view(now);
  return fresh.find(payload) != std::string_view::npos;
}

// A tty as cmux or tmux may write it, trimmed and without any leading "/dev/".
std::string normalised_tty(std::string_view tty) {
  // " /dev/pts/3 " and "pts/3" both come out as "pts/3", so the two spellings compare equal.
  std::string_view text = support::trim_white_space(tty);
  while (text.starts_with("/dev/")) text.remove_prefix(5);
  return std::string(text);
}

// Whether the tree ties the expected terminal to this surface and to no other surface
// of its pane (a sibling without a tty could be showing it too).
bool tty_names_surface_alone(const EndpointCall& call, std::string_view surface_id,
                             const std::string& expected_tty) {
  auto reply = round_trip_on(call, "system.tree", tree_params());
  if (!reply) return false;
  auto surfaces = parse_tree(reply->text);
  if (!surfaces) return false;
  const std::string expected = normalised_tty(expected_tty);
  auto target = std::find_if(surfaces->begin(), surfaces->end(),
                             [&](const TreeSurface& s) { return s.surface_id == surface_id; });
  // A surface without a tty gives no proof of a match, so it is refused just like one with a
  // different tty.
  if (target == surfaces->end() || !target->tty || normalised_tty(*target->tty) != expected) {
    return false;
  }
  // Surfaces of other panes are passed over, and so is the target itself. For a sibling in the
  // same pane, a missing tty counts against the match: the check needs proof that it shows
  // something else, not just the absence of a clash.
  return std::all_of(surfaces->begin(), surfaces->end(), [&](const TreeSurface& s) {
    if (s.pane_id != target->pane_id || s.surface_id == surface_id) return true;
    return s.tty && normalised_tty(*s.tty) != expected;
  });
}

// Both halves must hold in one check: cmux names this surface as the active one, and the frontmost
// application is the cmux that answered. An active surface in a background app would not be in
// front of the user.
bool active_in_front(const EndpointCall& call, std::string_view surface_id, std::int32_t cmux_pid,
                     const platform::RunningApplications& applications) {
  auto reply = round_trip_on(call, "system.tree", nlohmann::json::object());
  if (!reply) return false;
  auto result = ok_result(reply->text);
  if (!result) return false;
  const auto pointer = support::Json::json_pointer("/active/surface_id");
  // The pointer is tested first because at() throws on a missing path, and get_ref throws on a
  // value that is not a string. A malformed tree therefore reads as "not active" instead of ending
  // the act with an exception.
  if (!result->contains(pointer)) return false;
  const support::Json& active = result->at(pointer);
  if (!active.is_string() || active.get_ref<const std::string&>() != surface_id) return false;
  auto front = applications.frontmost();
  return front && front->pid == cmux_pid;
}

}  // namespace

CmuxActWork clone_work(const core::ActRequest& request) {
  return CmuxActWork{request.target, request.work};
}

// A refused request, a reply that does not count for this surface and a missing or non-string text
// all collapse into nullopt. An empty string is a valid reading of a blank surface, so callers
// must test the optional and not the text.
std::optional<std::string> read_text(const EndpointCall& call, std::string_view surface_id) {
  auto reply = round_trip_on(call, "surface.read_text", surface_params(surface_id));
  if (!reply) return std::nullopt;
  auto result = ok_result_for(reply->text, surface_id, "surface.read_text");
  if (!result) return std::nullopt;
  auto text = result->find("text");
  if (text == result->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

Outcome paste_with(const EndpointCall& call, std::string_view surface_id,
                   const std::string& payload) {
  // The clock starts before the first read, so kPasteConfirmBudget also covers that read and the
  // paste request, not just the polling. If those take 300 ms, 900 ms remain for confirmation.
  const auto started = SteadyClock::now();
  // The earlier text is the baseline for shows_as_new and has to be taken before the paste; read
  // later, it could already contain the payload.
  const std::optional<std::string> before = read_text(call, surface_id);
  if (!before)
    return act_failed("cmux surface could not be read before paste, so no text was sent");

  auto reply = round_trip_on(
      call, "terminal.paste",
      nlohmann::json{
          {"submit_key", "none"}, {"surface_id", std::string(surface_id)}, {"text", payload}});
  if (!reply) {
    // A refusal after the write cannot be called a failure, because the text may have reached the
    // surface and a caller that pasted again could double it. Other refusals are reported as
    // Failed below.
    if (reply.error().kind() == EndpointRefusal::Kind::UnconfirmedAfterWrite) {
      // The refusal's text is a bare reason ("reply deadline exceeded"); the evidence is
      // a clause of its own, as the Drop's failure notice quotes it.
      return act_partly("wrote the paste to the cmux socket",
                        "Tarnwick wrote the paste to cmux but could not read its answer: " +
                            reply.error().text());
    }
    return act_failed("cmux paste did not complete: " + reply.error().debug());
  }
  auto result = ok_result_for(reply->text, surface_id, "terminal.paste");
  if (!result) {
    // The order matters: a reply that is not ok means cmux turned the paste down, while an ok one
    // means text went somewhere. The checks after this one only decide how that somewhere is
    // described, and both report partial work.
    if (!reply_reports_ok(reply->text)) {
      return act_failed("cmux did not accept the paste for the surface it was addressed to");
    }
    if (reply_reported_another_surface(reply->text, surface_id, "terminal.paste")) {
      return act_partly("wrote the paste to a cmux surface",
                        "cmux accepted the paste on a different surface than the one addressed");
    }
    return act_partly("wrote the paste to a cmux surface",
                      "cmux accepted the paste but did not name the addressed surface as a string");
  }
  auto delivery = result->find("delivery");
  const bool text_delivery = delivery != result->end() && delivery->is_string();
  if (text_delivery && delivery->get_ref<const std::string&>() == "queued") {
    return act_unconfirmed(
        "cmux queued the paste instead of delivering it, so Return was not sent");
  }
  // A missing or non-string delivery, or an unfamiliar word, stops here, since acceptance alone
  // does not show that the text arrived.
  if (!text_delivery || delivery->get_ref<const std::string&>() != "delivered") {
    return act_unconfirmed("cmux accepted the paste but did not report it as delivered");
  }

  const auto budget_ends = started + kPasteConfirmBudget;
  if (SteadyClock::now() >= budget_ends) {
    return act_unconfirmed("cmux accepted the paste but the confirmation budget was spent");
  }
  for (;;) {
    const std::optional<std::string> now = read_text(call, surface_id);
    if (!now)
      return act_unconfirmed("cmux accepted the paste and the surface could not be read back");
    if (shows_as_new(*before, *now, payload)) return Outcome{Outcome::Performed{}};
    const auto left = budget_ends - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) {
      return act_unconfirmed(
          "cmux accepted the paste but the surface text did not show it as new content");
    }
    // The last sleep is cut to what is left: with 10 ms remaining it waits 10 ms instead of 25,
    // then reads once more before giving up.
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(kReadBackInterval, left));
  }
}

Outcome paste_admitted(const EndpointCall& call, bool reports_delivery, std::string_view surface_id,
                       const std::string& payload) {
  // Without a delivery report a queued paste would look delivered, and Return would
  // follow text that never arrived.
  if (!reports_delivery) {
    return act_failed(
        "this cmux cannot report whether a paste was delivered or queued, so no text was sent");
  }
  return paste_with(call, surface_id, payload);
}

// Any refusal of the request is Unconfirmed, as the key may have been pressed without an answer
// coming back. Performed requires queued to be present, boolean and false; an absent field is
// treated like a queued key.
Outcome send_enter(const EndpointCall& call, std::string_view surface_id) {
  auto reply =
      round_trip_on(call, "surface.send_key",
                    nlohmann::json{{"key", "enter"}, {"surface_id", std::string(surface_id)}});
  if (!reply) return act_unconfirmed("cmux send_key did not answer: " + reply.error().debug());
  if (auto result = ok_result_for(reply->text, surface_id, "surface.send_key")) {
    auto queued = result->find("queued");
    if (queued != result->end() && queued->is_boolean() && !queued->get<bool>()) {
      return Outcome{Outcome::Performed{}};
    }
    return act_unconfirmed("cmux queued Return or did not report whether it queued");
  }
  if (!reply_reports_ok(reply->text)) {
    return act_failed("cmux did not accept Return for the surface it was addressed to");
  }
  if (reply_reported_another_surface(reply->text, surface_id, "surface.send_key")) {
    return act_partly("sent Return to a cmux surface",
                      "cmux accepted Return on a different surface than the one addressed");
  }
  return act_partly("sent Return to a cmux surface",
                    "cmux accepted Return but did not name the addressed surface as a string");
}

Outcome focus(const EndpointCall& call, std::string_view surface_id,
              const std::optional<std::string>& expected_tty, std::optional<std::int32_t> cmux_pid,
              platform::RunningApplications& applications) {
  // Switching to a surface that merely shares the tmux client's terminal with another
  // could show the user a different session than the one chosen.
  if (expected_tty && !tty_names_surface_alone(call, surface_id, *expected_tty)) {
    return act_unconfirmed(
        "cmux does not tie that tmux client's terminal to this surface alone, so Tarnwick did "
        "not switch to it");
  }
  // The tty check above comes first because this request already changes what the user sees and
  // nothing here undoes it.
  auto reply = round_trip_on(call, "surface.focus", surface_params(surface_id));
  if (!reply) return act_unconfirmed("cmux focus did not answer: " + reply.error().debug());
  if (!ok_result_for(reply->text, surface_id, "surface.focus")) {
    return act_failed("cmux did not focus the surface it was addressed to");
  }
  // The application is brought forward only after cmux has accepted the focus, so a refused focus
  // leaves the frontmost app alone.
  if (cmux_pid) tmux::request_activation(applications, *cmux_pid);
  // The first check runs at once and the other 19 each wait 25 ms, so the pauses add up to 475 ms,
  // with the tree requests on top. Without a pid nothing can match, and the result is Unconfirmed.
  for (int check = 0; check < kFocusReadBacks; ++check) {
    if (check > 0) std::this_thread::sleep_for(kReadBackInterval);
    if (cmux_pid && active_in_front(call, surface_id, *cmux_pid, applications)) {
      return Outcome{Outcome::Performed{}};
    }
  }
  return act_unconfirmed("cmux did not read back the surface as active in the frontmost app");
}

Outcome perform_act(const CmuxActWork& act, const SocketEnvironment& environment,
                    std::optional<AppGeneration> remembered,
                    const std::optional<std::string>& expected_tty,
                    platform::RunningApplications& applications) {
  const std::optional<std::string> surface = surface_id_of(act.target);
  if (!surface) return act_failed("the target is not a cmux surface");
  // Fixed before the handshake, so a slow handshake leaves less time for the act's own requests.
  const Deadline deadline = SteadyClock::now() + kActDeadline;
  auto accepted = handshake(environment, deadline);
  if (!accepted) return act_failed("the cmux socket is not usable: " + accepted.error().debug());

  std::optional<std::uint64_t> started;
  if (accepted->peer_pid) {
    platform::LinuxProcessInfo processes;
    started =
        lane::process_start_epoch_secs(processes, static_cast<std::uint32_t>(*accepted->peer_pid));
  }
  // The pid alone is not enough, because the system can reuse it; the start time tells two
  // processes with one pid apart. An unknown peer, start time or remembered generation refuses the
  // act. Dereferencing peer_pid is sound here because started is set only when it exists, and the
  // || stops earlier otherwise.
  if (!started || !remembered ||
      *remembered != AppGeneration{static_cast<std::uint32_t>(*accepted->peer_pid), *started}) {
    return act_failed(
        "the cmux app on this socket is not the selected generation, so nothing was sent");
  }

  const EndpointCall call{accepted->socket_path, accepted->peer_pid, deadline};
  if (const auto* paste = std::get_if<core::PasteWork>(&act.work)) {
    return paste_admitted(call, version_reports_delivery(*accepted), *surface, paste->text);
  }
  // Work that is neither a paste nor Return falls through to focus, so a new kind of work needs
  // its own branch before that line.
  if (std::holds_alternative<core::EnterWork>(act.work)) return send_enter(call, *surface);
  return focus(call, *surface, expected_tty, accepted->peer_pid, applications);
}

}  // namespace tarnwick::transports::cmux
