/*
 * Supplies the AppleScript text that osascript runs to print the open tabs. The script first asks
 * whether Terminal.app is running, because a tell block could launch it, and returns an empty text
 * if it is not. It then walks windows and tabs, starting a record with ASCII 30 and parting its
 * fields with ASCII 31; cleanField turns those two characters into spaces so that a tab's own text
 * cannot split a record.
 */
#include "src/transports/terminal_app/scan_program.hpp"

namespace tarnwick::transports::apple_terminal {

std::string_view terminal_scan_program() {
  // parse_records reads fields by position, so their order here must match TabRecord. A tab
  // property that cannot be read stays "" and keeps its place, thanks to its own try block. The
  // test holds a second copy of this text, to be edited along with it.
  return R"APPLESCRIPT(on cleanField(value)
  set src to value as text
  set old to AppleScript's text item delimiters
  set AppleScript's text item delimiters to ASCII character 30
  set pieces to every text item of src
  set AppleScript's text item delimiters to " "
  set src to pieces as text
  set AppleScript's text item delimiters to ASCII character 31
  set pieces to every text item of src
  set AppleScript's text item delimiters to " "
  set src to pieces as text
  set AppleScript's text item delimiters to old
  return src
end cleanField
if not running of application id "com.apple.Terminal" then
  return ""
end if
tell application id "com.apple.Terminal"
  set RS to ASCII character 30
  set US to ASCII character 31
  set out to ""
  repeat with w in windows
    set wid to id of w as text
    set wname to my cleanField(name of w)
    set tabIndex to 0
    repeat with t in tabs of w
      set tabIndex to tabIndex + 1
      set ttyVal to ""
      try
        set ttyVal to tty of t as text
      end try
      set procText to ""
      try
        set oldDelims to AppleScript's text item delimiters
        set AppleScript's text item delimiters to ","
        set procText to (processes of t) as text
        set AppleScript's text item delimiters to oldDelims
      end try
      set cont to ""
      try
        set cont to contents of t as text
      end try
      set hist to ""
      try
        set hist to history of t as text
      end try
      set out to out & RS & wid & US & (tabIndex as text) & US & my cleanField(ttyVal) & US & my cleanField(procText) & US & my cleanField(cont) & US & my cleanField(hist) & US & wname
    end repeat
  end repeat
  return out
end tell
)APPLESCRIPT";
}

}  // namespace tarnwick::transports::apple_terminal
