/*
 * Holds the AppleScript that lists iTerm2's sessions as one delimited text, and hands out a view
 * of it. The script walks windows, tabs and sessions with a try block at each level, so an error
 * costs a session or the rest of a tab or window and becomes an "err" record. The GUID is cleared
 * before each session is read, so such a record cannot carry the previous session's.
 */
#include "src/transports/iterm2/scan_program.hpp"

namespace tarnwick::transports::iterm2 {

// The record reader picks fields by position, so the order and number of fields here and the
// indexes in scan_records.cpp must change together: 14 fields in an "ok" record, 5 in an "err"
// record.
std::string_view scan_program() {
  // The running check stands before the tell block because telling an application that is not
  // running would launch it. Both counters are raised before the reads that may fail, so a broken
  // window or tab still uses up its number. cleanField puts back the text item delimiters it
  // found, as they are state shared by the whole script.
  static constexpr std::string_view kScanProgram = R"(on cleanField(value)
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

if application id "com.googlecode.iterm2" is not running then
  return ""
end if

set RS to ASCII character 30
set US to ASCII character 31
set out to ""

tell application id "com.googlecode.iterm2"
  set appVersion to my cleanField(version as text)
  set windowIndex to -1
  repeat with w in windows
    set windowIndex to windowIndex + 1
    try
      set wName to my cleanField(name of w)
      set tabIndex to 0
      repeat with theTab in tabs of w
        try
          set tabIndex to tabIndex + 1
          repeat with s in sessions of theTab
            set guid to ""
            try
              set guid to id of s as text
              set ttyVal to ""
              try
                set ttyVal to tty of s as text
              end try
              set sName to ""
              try
                set sName to name of s as text
              end try
              set cwdVal to ""
              set cmdVal to ""
              set pidVal to ""
              set deadVal to ""
              set out to out & RS & "ok" & US & my cleanField(guid) & US & my cleanField(ttyVal) & US & my cleanField(sName) & US & (windowIndex as text) & US & (tabIndex as text) & US & wName & US & my cleanField(cwdVal) & US & my cleanField(cmdVal) & US & my cleanField(pidVal) & US & "" & US & "" & US & my cleanField(deadVal) & US & appVersion
            on error errMsg
              set out to out & RS & "err" & US & my cleanField(guid) & US & (windowIndex as text) & US & (tabIndex as text) & US & my cleanField(errMsg)
            end try
          end repeat
        on error errMsg
          set out to out & RS & "err" & US & "" & US & (windowIndex as text) & US & (tabIndex as text) & US & my cleanField(errMsg)
        end try
      end repeat
    on error errMsg
      set out to out & RS & "err" & US & "" & US & (windowIndex as text) & US & "0" & US & my cleanField(errMsg)
    end try
  end repeat
end tell
return out
)";
  return kScanProgram;
}

}  // namespace tarnwick::transports::iterm2
