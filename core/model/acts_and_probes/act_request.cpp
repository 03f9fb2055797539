/*
 * Gives the fixed word for an act kind; a value outside the three enumerators also reads "paste".
 */
#include "core/model/acts_and_probes/act_request.hpp"

namespace tarnwick::core {

std::string_view display(TransportActKind kind) {
  switch (kind) {
    case TransportActKind::Paste:
      return "paste";
    case TransportActKind::Enter:
      return "enter";
    case TransportActKind::Focus:
      return "focus";
  }
  return "paste";
}

}  // namespace tarnwick::core
