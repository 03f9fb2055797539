#pragma once
// What an adapter reports of one act on a pane (paste, Enter, focus). Evidence texts are
// single lines written for people.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/acts_and_probes/held_back.hpp"

namespace tarnwick::core {

struct InjectionOutcome {
  // The act happened and was confirmed.
  struct Performed {
    bool operator==(const Performed&) const = default;
  };
  // The act may or may not have happened.
  struct Unconfirmed {
    std::string evidence;
    bool operator==(const Unconfirmed&) const = default;
  };
  // Part of the act happened.
  struct PartiallyPerformed {
    std::optional<std::string> done;  // what was done
    std::string evidence;             // what was not
    bool retained = false;  // a copy of the payload remains with the transport (tmux buffer)
    bool operator==(const PartiallyPerformed&) const = default;
  };
  // The act did not happen.
  struct Failed {
    std::string evidence;
    // Set when the act's guard held it back, with what the guard saw.
    std::optional<HeldBack> held_back = std::nullopt;
    bool operator==(const Failed&) const = default;
  };

  std::variant<Performed, Unconfirmed, PartiallyPerformed, Failed> value;

  // The kind's name as diagnostic lines give it: "Performed", "Unconfirmed", …
  std::string_view kind_name() const {
    constexpr std::string_view kNames[] = {"Performed", "Unconfirmed", "PartiallyPerformed",
                                           "Failed"};
    return kNames[value.index()];
  }

  bool operator==(const InjectionOutcome&) const = default;
};

}  // namespace tarnwick::core
