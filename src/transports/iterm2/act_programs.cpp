/*
 * Holds the AppleScript sources that paste into, press Return in or focus one iTerm2 session, each
 * returned as a view of a string literal that stays valid for the whole run.
 */
#include "src/transports/iterm2/act_programs.hpp"

namespace tarnwick::transports::iterm2 {

std::string_view paste_program() {
  // The payload and the GUID arrive through argv and are not spliced into the source, so quotes or
  // line breaks in the payload cannot change the script. The payload must come first.
  static constexpr std::string_view kPasteProgram = R"(on run argv
  set payload to item 1 of argv
  set guid to item 2 of argv
  tell application id "com.googlecode.iterm2"
    repeat with w in windows
      repeat with theTab in tabs of w
        repeat with s in sessions of theTab
          if (id of s) is guid then
            tell s to write text payload newline no
            return "ok"
          end if
        end repeat
      end repeat
    end repeat
  end tell
  error "session not found"
end run
)";
  return kPasteProgram;
}

std::string_view enter_program() {
  static constexpr std::string_view kEnterProgram = R"(on run argv
  set guid to item 1 of argv
  tell application id "com.googlecode.iterm2"
    repeat with w in windows
      repeat with theTab in tabs of w
        repeat with s in sessions of theTab
          if (id of s) is guid then
            tell s to write text "" newline yes
            return "ok"
          end if
        end repeat
      end repeat
    end repeat
  end tell
  error "session not found"
end run
)";
  return kEnterProgram;
}

// The first walk keeps only the window's id: a reference got by walking the windows
// names a position, and selecting a tab or a window can reorder them.
std::string_view focus_program() {
  // The second walk searches the window again by its id, and found catches a session that went
  // away in between. The try block turns an error during the read-back into one more round. Twelve
  // delays of 0.05 s add up to 0.6 s, plus the time the checks take, before the answer is
  // "unconfirmed".
  static constexpr std::string_view kFocusProgram = R"(on run argv
  set guid to item 1 of argv
  tell application id "com.googlecode.iterm2"
    set wid to missing value
    repeat with w in windows
      repeat with theTab in tabs of w
        repeat with s in sessions of theTab
          if (id of s) is guid then set wid to id of w
        end repeat
        if wid is not missing value then exit repeat
      end repeat
      if wid is not missing value then exit repeat
    end repeat
    if wid is missing value then error "session not found"
    set found to false
    repeat with theTab in tabs of window id wid
      repeat with s in sessions of theTab
        if (id of s) is guid then
          select theTab
          select s
          set found to true
          exit repeat
        end if
      end repeat
      if found then exit repeat
    end repeat
    if not found then error "session not found"
    select window id wid
    activate
    repeat 12 times
      try
        if frontmost and (id of current session of current tab of current window) is guid then return "ok"
      end try
      delay 0.05
    end repeat
  end tell
  return "unconfirmed"
end run
)";
  return kFocusProgram;
}

}  // namespace tarnwick::transports::iterm2
