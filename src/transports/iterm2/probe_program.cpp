/*
 * Holds the AppleScript of the session probe as a constant and hands out a view of it.
 */
#include "src/transports/iterm2/probe_program.hpp"

namespace tarnwick::transports::iterm2 {

std::string_view probe_program() {
  // The tty is read in a try block of its own, so a session that refuses it still gives a
  // five-field reply, with that field empty. The first matching session ends the search.
  static constexpr std::string_view kProbeProgram = R"(on run argv
  set guid to item 1 of argv
  set US to ASCII character 31
  tell application id "com.googlecode.iterm2"
    repeat with w in windows
      repeat with theTab in tabs of w
        repeat with s in sessions of theTab
          if (id of s) is guid then
            set echoed to id of s as text
            set ttyVal to ""
            try
              set ttyVal to tty of s as text
            end try
            set cmdVal to ""
            set pidVal to ""
            set deadVal to ""
            return echoed & US & deadVal & US & ttyVal & US & cmdVal & US & pidVal
          end if
        end repeat
      end repeat
    end repeat
  end tell
  error "session not found"
end run
)";
  return kProbeProgram;
}

}  // namespace tarnwick::transports::iterm2
