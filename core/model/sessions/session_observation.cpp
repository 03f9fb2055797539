/*
 * Answers the same few questions about a session whichever of the three fact types the variant
 * holds. Each visit names all the alternatives without a catch-all, so a new one stops the build
 * here until it is handled. A remote fact is read through the SessionFact it wraps, while a
 * Ghostty fact has optional parts and needs fallbacks.
 */
#include "core/model/sessions/session_observation.hpp"

#include "core/model/overloaded.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

PhysicalIdentity identity_of(const SessionFact& fact) {
  return PhysicalIdentity{fact.tty, fact.pid};
}

}  // namespace

PhysicalIdentity SessionObservation::physical_identity() const {
  return std::visit(Overloaded{
                        [](const SessionFact& local) { return identity_of(local); },
                        [](const RemoteSessionFact& remote) { return identity_of(remote.fact); },
                        [](const GhosttySessionFact& ghostty) {
                          std::optional<std::string> tty;
                          // Without a device the tty stays unset, but the pid is still passed on.
                          if (ghostty.device) tty = ghostty.device->tty;
                          return PhysicalIdentity{tty, ghostty.pid};
                        },
                    },
                    fact);
}

// The view points into the strings of this observation, so it must not outlive the object or a
// change of its fact.
std::string_view SessionObservation::window() const {
  return std::visit(
      Overloaded{
          [](const SessionFact& local) -> std::string_view { return local.window_name; },
          [](const RemoteSessionFact& remote) -> std::string_view {
            return remote.fact.window_name;
          },
          [](const GhosttySessionFact& ghostty) -> std::string_view {
            return ghostty.parent ? std::string_view(ghostty.parent->window_name) : "";
          },
      },
      fact);
}

std::string_view SessionObservation::container() const {
  return std::visit(
      Overloaded{
          [](const SessionFact& local) -> std::string_view { return local.socket.label; },
          [](const RemoteSessionFact& remote) -> std::string_view {
            return remote.fact.socket.label;
          },
          [](const GhosttySessionFact& ghostty) -> std::string_view {
            return ghostty.parent ? std::string_view(ghostty.parent->container_label)
                                  : "com.mitchellh.ghostty";
          },
      },
      fact);
}

std::optional<TmuxSessionRef> SessionObservation::tmux_session() const {
  // A remote fact gives none, even if the SessionFact inside it has a session id: TmuxSessionRef
  // has no place for a host, so its path would read as a local one.
  const auto* local = std::get_if<SessionFact>(&fact);
  // Trimming serves the blank test alone; the id is handed on as stored.
  if (local == nullptr || support::trim_white_space(local->tmux_session).empty()) {
    return std::nullopt;
  }
  return TmuxSessionRef{local->socket.path, local->tmux_session};
}

}  // namespace tarnwick::core
