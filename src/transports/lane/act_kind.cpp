/*
 * Maps a request's work to its act kind by the type it holds, and a kind to its log word.
 */
#include "src/transports/lane/act_kind.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::transports::lane {

core::TransportActKind act_kind_of(const core::ActWork& work) {
  // There is no catch-all handler, so a new kind of work does not compile until it is given an act
  // here.
  return std::visit(core::Overloaded{
                        [](const core::PasteWork&) { return core::TransportActKind::Paste; },
                        [](const core::EnterWork&) { return core::TransportActKind::Enter; },
                        [](const core::FocusWork&) { return core::TransportActKind::Focus; },
                    },
                    work);
}

std::string_view act_log_word(core::TransportActKind kind) {
  switch (kind) {
    case core::TransportActKind::Paste:
      return "paste";
    case core::TransportActKind::Enter:
      return "send Enter";
    case core::TransportActKind::Focus:
      return "focus";
  }
  // Reached only by a value outside the three enumerators.
  return "act";
}

}  // namespace tarnwick::transports::lane
