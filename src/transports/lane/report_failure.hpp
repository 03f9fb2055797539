#pragma once
// What a lane does when the core does not take one of its reports. Most lanes ask the
// core whether it is gone (core_is_gone.hpp) and stay up while it still runs; a lane
// whose reports carry nothing a later request could not give again simply ends; the
// Ghostty lanes ask too, but say nothing about a report the running core did not take.
//
// Threading: a plain value.

namespace tarnwick::transports::lane {

enum class WhenReportFails {
  AskWhetherCoreIsGone,      // end only when the core has stopped, logging a lost report
  EndLane,                   // end at once, without a line and without asking the core
  EndQuietlyWhenCoreIsGone,  // end only when the core has stopped, with no line either way
};

}  // namespace tarnwick::transports::lane
