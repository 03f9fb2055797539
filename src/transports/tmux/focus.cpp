// The focus act: make the pane current, move the tmux client that should show it, and
// bring the terminal application showing that client forward.
#include <fmt/format.h>

#include <variant>

#include "core/model/overloaded.hpp"
#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/focus_client.hpp"
#include "src/transports/tmux/host_application.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/tmux_call.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;

// What was done once both select commands succeeded but no client was moved.
constexpr std::string_view kCurrentOnServer =
    "made the pane and its window current on the tmux server";
// What was done once switch-client succeeded, whatever then became of the terminal application.
constexpr std::string_view kMovedClient =
    "moved the tmux client to that pane, so the terminal is showing it";
// These two limits serve host_bundle only; focus takes its deadlines from focus_budget. They are
// separate, so a slow listing does not shorten the walk: together they allow about 800 ms.
constexpr std::chrono::nanoseconds kHostListingTimeout = 400ms;
constexpr std::chrono::nanoseconds kHostWalkBudget = 400ms;

Outcome partial(std::string_view done, std::string failure) {
  return Outcome{Outcome::PartiallyPerformed{std::string(done), std::move(failure), false}};
}

// The failure text of a window raise that did not identify the session's window.
std::string raise_failure(const std::string& name, const WindowRaise& raise) {
  using R = WindowRaise;
  // There is no catch-all handler, so a new kind of WindowRaise does not compile until it gets a
  // text here. The Raised handler speaks only of an unidentified window because
  // after_application_stage returns before this call when the window was identified.
  return std::visit(
      core::Overloaded{
          [&](const R::Raised&) {
            return fmt::format(
                "{} was activated and an unidentified window accepted a raise, so "
                "Tarnwick cannot confirm that session's tab or window is in front",
                name);
          },
          [&](const R::Unreachable& r) {
            return fmt::format(
                "{} was activated, but Tarnwick could not reach its windows to bring "
                "the right one forward ({}) — it cannot tell whether it is in front "
                "of you",
                name, r.text);
          },
          [&](const R::NoAnswer& r) {
            return fmt::format(
                "Tarnwick asked {} to bring that window forward and did not hear "
                "back: {} — it may well be in front of you",
                name, r.text);
          },
          [&](const R::Ambiguous& r) {
            return fmt::format(
                "Tarnwick asked macOS to activate {} but could not tell which of its "
                "{} windows is showing that pane, so it moved none of them — switch "
                "to the right window yourself",
                name, r.windows);
          },
          [&](const R::Refused& r) {
            return fmt::format("{} was activated but its window did not come forward: {}", name,
                               r.text);
          },
          [&](const R::NoWindow&) {
            return fmt::format(
                "{} was activated but had no window to bring forward — the session "
                "may be showing in a window Tarnwick cannot see",
                name);
          },
          [&](const R::NotTrusted&) {
            return fmt::format(
                "macOS accepted the request to activate {}, but Tarnwick could not go "
                "on to raise its window and cannot tell whether it came forward — "
                "allow Tarnwick to control this computer in System Settings, Privacy "
                "& Security, Accessibility",
                name);
          },
      },
      raise.value);
}

// The outcome of a focus whose client moved, from the application stage's result.
Outcome after_application_stage(const AppRaise& stage, bool already_attached) {
  // The two early returns leave Activated as the remaining case for the std::get below, which
  // throws on any other alternative. A new kind of AppRaise therefore needs its own branch before
  // that line.
  if (const auto* missed = std::get_if<AppRaise::NotReached>(&stage.value)) {
    return partial(kMovedClient,
                   fmt::format("no application was brought forward: {}", missed->text));
  }
  if (const auto* refused = std::get_if<AppRaise::ActivationRefused>(&stage.value)) {
    return partial(kMovedClient,
                   fmt::format("macOS did not let Tarnwick bring {} forward", refused->name));
  }
  const auto& activated = std::get<AppRaise::Activated>(stage.value);
  // Performed is claimed only when the raised window was identified. Every other ending is
  // partial, because the client did move but the right window may not be in view.
  if (const auto* raised = std::get_if<WindowRaise::Raised>(&activated.raise.value)) {
    if (raised->identified) return Outcome{Outcome::Performed{}};
    return partial(kMovedClient, raise_failure(activated.name, activated.raise));
  }
  // Reached only when no window accepted a raise. With the application already in front and a
  // client already on the session, this text takes the place of the raise's own reason. If either
  // is false, for example when the client was fetched from another session, raise_failure explains
  // instead.
  if (activated.already_active && already_attached) {
    return partial(
        "made the pane and its window current in the tmux client already attached to "
        "that session",
        "the terminal application showing that client was already frontmost, so "
        "Tarnwick cannot confirm the pane you were sent to is the one on screen — if "
        "that session is in another window or tab, switch to it there");
  }
  return partial(kMovedClient, raise_failure(activated.name, activated.raise));
}

}  // namespace

// Runs the tmux steps from the least visible to the most visible change, and returns at the first
// that fails with a text naming what had already been done. The fact beside the outcome is empty
// when a tmux command failed, NoAttachedClient when there was no client to move, and MovedClient
// once switch-client succeeded.
FocusResult PaneInjector::focus(const TmuxTarget& target) const {
  const InjectionBudget budget = focus_budget();
  const auto start = clock_->monotonic_now();
  // Each call works out its deadline as it starts, from the time used since start, so the budget
  // sees what earlier steps spent.
  auto call = [&](const std::vector<std::string>& args) {
    return tmux(target, args, budget.step_deadline(clock_->monotonic_now() - start));
  };

  // The only step whose failure is reported as Failed: nothing has been changed yet. From here on
  // a failure is partial.
  exec::Bounded selected = call({"select-pane", "-t", target.pane_id});
  if (!selected.succeeded()) {
    return {Outcome{Outcome::Failed{
                fmt::format("the pane could not be made active: {}", describe_failure(selected))}},
            std::nullopt};
  }
  // tmux accepts a pane id as a window target and takes the window holding that pane, so no window
  // id is needed.
  exec::Bounded window = call({"select-window", "-t", target.pane_id});
  if (!window.succeeded()) {
    return {
        partial("made the pane active in its window",
                fmt::format("could not make that window current: {}", describe_failure(window))),
        std::nullopt};
  }

  // The client decision: the session's most recent client, else the server's only one.
  std::vector<std::string> listings;
  std::optional<FocusClient> client;
  bool already_attached = false;
  exec::Bounded session_clients = call(list_clients_args(target));
  if (!session_clients.succeeded()) {
    return {
        partial(kCurrentOnServer, fmt::format("Tarnwick could not tell which client to move: {}",
                                              describe_failure(session_clients))),
        std::nullopt};
  }
  listings.push_back(session_clients.stdout);
  client = most_recent_client(session_clients.stdout);
  // Must be set before the fallback below, which can fill client with one showing another session.
  // It records only whether the target's own session had a client.
  already_attached = client.has_value();
  if (!client) {
    exec::Bounded server_clients = call(list_clients_args(std::nullopt));
    if (!server_clients.succeeded()) {
      return {
          partial(kCurrentOnServer, fmt::format("Tarnwick could not tell which client to move: {}",
                                                describe_failure(server_clients))),
          std::nullopt};
    }
    listings.push_back(server_clients.stdout);
    // The fallback moves a client only when there is no choice to make. With three clients on
    // other sessions, most_recent_client still names one, but the count of 3 stops the move, so
    // nobody's screen is taken from an unrelated session.
    std::size_t count = parse_client_part(server_clients.stdout).size();
    client = most_recent_client(server_clients.stdout);
    if (!client) {
      return {partial(kCurrentOnServer,
                      "no tmux client is attached to that server, so no screen moved to it"),
              core::TmuxFocusFact{core::TmuxFocusFact::NoAttachedClient{}}};
    }
    // The fact is NoAttachedClient here too, although the server has clients: none of them shows
    // the target's session.
    if (count != 1) {
      return {partial(kCurrentOnServer,
                      fmt::format("no tmux client shows that session and {} clients show other "
                                  "sessions, so Tarnwick moved none of them",
                                  count)),
              core::TmuxFocusFact{core::TmuxFocusFact::NoAttachedClient{}}};
    }
  }

  // Sent even when the client already shows the session, so both ways of choosing a client end in
  // the same step and the same fact.
  exec::Bounded moved = call({"switch-client", "-c", client->name, "-t", target.pane_id});
  if (!moved.succeeded()) {
    return {partial(kCurrentOnServer, fmt::format("no attached tmux client moved to them: {}",
                                                  describe_failure(moved))),
            std::nullopt};
  }
  // The views point into the strings of listings, so listings must not grow or go away while ran
  // is in use. It holds one listing, or two when the fallback ran, and keeps the second alive
  // beyond the block that fetched it.
  std::vector<std::string_view> ran(listings.begin(), listings.end());
  core::TmuxFocusFact fact{core::TmuxFocusFact::MovedClient{tmux_focus_fact(ran, client->name)}};

  // A client listed without a process id is still passed on as none, so the application stage
  // gives the reason and the move already made is reported.
  std::optional<std::int32_t> client_pid;
  if (client->pid) client_pid = static_cast<std::int32_t>(*client->pid);
  // Gets the same start as the tmux calls, so its time is measured from the beginning of the whole
  // focus. Its result shapes only the outcome; the fact stays MovedClient even if no application
  // came forward.
  AppRaise stage =
      bring_forward(*desktop_.applications, *desktop_.accessibility, desktop_.parent_of, *clock_,
                    client_pid, support::to_valid_utf8(target.socket_path), start);
  return {after_application_stage(stage, already_attached), std::move(fact)};
}

// Only asks and moves nothing. Unlike focus it considers only clients of the target's session,
// with no fallback to the rest of the server, and every miss gives none without a reason.
std::optional<std::string> PaneInjector::host_bundle(const TmuxTarget& target) const {
  exec::Bounded listed = tmux(target, list_clients_args(target), kHostListingTimeout);
  if (!listed.succeeded()) return std::nullopt;
  auto client = most_recent_client(listed.stdout);
  if (!client || !client->pid) return std::nullopt;
  // The search starts at the client's own process and gets parents through parent_pid, since the
  // terminal application is normally an ancestor of the tmux client rather than the client itself.
  auto found = walk_to_application(
      static_cast<std::int32_t>(*client->pid), kHostWalkBudget, *desktop_.applications, *clock_,
      [this](std::int32_t pid, std::chrono::nanoseconds budget, std::chrono::nanoseconds elapsed) {
        return parent_pid(desktop_.parent_of, pid, budget, elapsed);
      });
  if (!found) return std::nullopt;
  // The walk's result is only the key for this lookup, which can come back empty as well, for
  // instance if the application has quit meanwhile, so it is checked separately.
  auto application = desktop_.applications->find(*found);
  if (!application) return std::nullopt;
  return application->bundle_identifier;
}

}  // namespace tarnwick::transports::tmux
