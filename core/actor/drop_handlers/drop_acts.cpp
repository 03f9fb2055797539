// Act reports, Enter and focus.
#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

bool performed(const ActReport& report) {
  return std::holds_alternative<InjectionOutcome::Performed>(report.outcome.value);
}

// An empty notice is allowed: the Drop is finished all the same and nothing is admitted.
void finish_with(CoreState& s, const std::string& at, std::optional<ToastRequest> notice) {
  finish_drop(s, at, true);
  if (notice) s.admit_drop_notice(std::move(*notice));
}

}  // namespace

// Past the gates, the flight is moved out of the state and handed to the branch for its type. Each
// branch has to store a flight again or park the failure, or the Drop would be left without one. A
// return inside a branch leaves just that lambda, so the settling at the end still runs.
void apply_act_report(CoreState& s, const ActReport& report, const std::string& at,
                      support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell) {
  auto& d = s.drop;
  // 1. The hosting terminal's focus, or a session jump.
  if (settle_focus_report(s, report, now, ports.act, cell)) return;
  // 2. A late report for a settled Drop.
  if (correct_settled_drop(s, report, cell)) return;
  // 3. Staleness gate.
  if (!d.injection || !d.flight) return;
  const auto* awaited = std::get_if<AwaitedAct>(&d.injection->waiting);
  // Token and kind must both match. A report for an earlier act ends here and changes nothing.
  if (!awaited || awaited->token != report.token || awaited->kind != report.kind) return;
  // Clearing the wait makes a second copy of the same report fail the gate above. It also destroys
  // the value that awaited points to, so awaited must not be read after this.
  d.injection->waiting = std::monostate{};
  d.timeline.answered(std::nullopt, now, std::nullopt);
  // Copied, because it is still used after finish_drop, when nothing here guarantees that
  // d.injection is unchanged.
  const SessionKey target = d.injection->target;
  const auto& settings = s.snapshot.settings;
  bool published = false;

  auto value = std::move(*d.flight).take();
  d.flight.reset();
  std::visit(Overloaded{
                 [&](Flight<flight::PasteDispatched>& f) {
                   auto next = std::move(f).paste(report);
                   if (!next) return park_failed_from(s, std::move(next).error(), false);
                   d.flight.emplace(std::move(next).value());
                   // Point 2 is the check between the paste and Enter. The pasted flight is stored
                   // first so that the state is complete when the probe goes out.
                   dispatch_probe(s, 2, now, ports);
                 },
                 [&](Flight<flight::EnterDispatched>& f) {
                   auto next = std::move(f).send(report);
                   if (!next) return park_failed_from(s, std::move(next).error(), false);
                   // The delivery is recorded as soon as Enter succeeded, before focus is
                   // considered, so a focus that fails later doesn't take it back.
                   record_delivery(s, target, true);
                   // For example, a local tmux target with focus_after_attach on gives false and
                   // goes on to Focusing; an SshTmux target gives true whatever the setting.
                   const bool skip =
                       target.transport == Transport::SshTmux || !settings.focus_after_attach;
                   auto advanced = std::move(next).value().advance(skip);
                   if (auto* done = std::get_if<Flight<flight::Done>>(&advanced)) {
                     d.flight.emplace(std::move(*done));
                     return finish_with(s, at, delivered_focus_notice(s));
                   }
                   d.flight.emplace(std::move(std::get<Flight<flight::Focusing>>(advanced)));
                   // Settles the turn with the flight in Focusing, before the focus act is sent.
                   // The code below needs the flight to be in that state still and d.injection to
                   // be present.
                   settle_injection_turn(s, at, cell);
                   const std::uint64_t token = s.mint_token();
                   auto focusing = std::move(*d.flight).take();
                   d.flight.reset();
                   auto dispatched = std::move(std::get<Flight<flight::Focusing>>(focusing))
                                         .dispatch_focus(ports.act, token);
                   // A focus that can't be sent does not fail the Drop: the text is delivered, so
                   // the Drop finishes with the delivered notice.
                   if (!dispatched) {
                     d.flight.emplace(std::move(dispatched).error());
                     return finish_with(s, at, delivered_focus_notice(s));
                   }
                   d.flight.emplace(std::move(dispatched).value());
                   d.acts.push_back({token, TransportActKind::Focus});
                   // The token ties the coming report to this act: the gate at the top lets it
                   // through only if it brings the same token and the Focus kind.
                   d.injection->waiting = AwaitedAct{token, TransportActKind::Focus};
                   d.injection->deadline = now + kFocusSpan;
                   d.timeline.sent("focus");
                   d.timeline.renewed(now, d.injection->deadline);
                 },
                 [&](Flight<flight::FocusDispatched>& f) {
                   const bool tmux = target.transport == Transport::Tmux;
                   const MovedClientTty moved = moved_client_tty(report);
                   const bool unattached = moved.no_client;
                   // The notice, and for a local tmux pane the terminal whose client shows it.
                   std::optional<ToastRequest> notice;
                   std::optional<FocusHost> host;
                   if (tmux) {
                     if (unattached) notice = delivered_no_client_notice(s, target);
                     // No host is looked up while a browse jump is parked, because the jump
                     // started below would overwrite it.
                     if (!s.browse.parked) host = s.registry.focus_host(target);
                   } else if (!performed(report)) {
                     notice = unconfirmed_focus_notice(s, target.transport);
                   }
                   const auto& client = moved.tty;
                   // The host is kept only when the report names a client terminal and the host
                   // runs that client. A report without one drops the host, even if the registry
                   // found it.
                   if (host && (!client || !host->runs_client(*client))) host.reset();
                   std::optional<ToastRequest> delivered;
                   if (host) {
                     delivered = delivered_focus_notice(s);
                   } else if (tmux && !unattached) {
                     // The pane is in front in whichever tab shows it, which may not be in front.
                     if (auto shown = delivered_focus_notice(s)) {
                       notice =
                           with_unconfirmed_tab_instruction(s, std::move(*shown), Transport::Tmux);
                     }
                   }
                   auto next = std::move(f).focus(report);
                   if (!next) return park_failed_from(s, std::move(next).error(), false);
                   d.flight.emplace(std::move(next).value());
                   finish_drop(s, at, true);
                   if (!host) {
                     // Without a host no further report is awaited for the notice, so it is
                     // admitted now.
                     if (notice) s.admit_drop_notice(std::move(*notice));
                   } else {
                     // Bring the hosting terminal's tab forward; its report settles the plan.
                     const std::uint64_t token = s.mint_token();
                     auto dispatched =
                         BrowseJump{host->key, std::nullopt}.expecting_tty(host->tty).dispatch(
                             ports.act, token);
                     if (dispatched) {
                       FocusPlan plan;
                       plan.key = host->key;
                       plan.transport = host->key.transport;
                       // The delivered notice waits in the plan until the jump's report. If the
                       // jump can't be sent, the branch below admits it at once, so it isn't lost.
                       plan.toast = std::move(delivered);
                       plan.drop_outcome = true;
                       s.browse.parked = ParkedBrowseJump{std::move(plan),
                                                          now + focus_span_for(host->key.transport),
                                                          dispatched.value(), token};
                     } else if (delivered) {
                       s.admit_drop_notice(std::move(*delivered));
                     }
                   }
                   s.brief_unhosted_focus(target);
                 },
                 [&](auto& other) { d.flight.emplace(std::move(other)); },
             },
             value);
  (void)published;
  settle_injection_turn(s, at, cell);
}

}  // namespace tarnwick::core
