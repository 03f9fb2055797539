#include "src/transports/ssh/remote_tmux_scripts.hpp"

#include <vector>

#include "core/actor/drop/pane_probe.hpp"

namespace tarnwick::transports::ssh {

std::string format_in_script(std::span<const core::TmuxRowField> fields) {
  std::string quoted;
  for (char c : core::tmux_row_format(fields)) {
    if (c == '\n') {
      quoted += "$N";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

const std::string& probe_script() {
  static const std::string script = [] {
    std::vector<core::TmuxRowField> fields(core::kPaneProbeRow.begin(), core::kPaneProbeRow.end());
    fields.push_back({core::TmuxRowField::Kind::Plain, "pid"});
    fields.push_back({core::TmuxRowField::Kind::Plain, "start_time"});
    return std::string(R"(command -v tmux >/dev/null 2>&1 || exit 3; )") +
           std::string(kLineFeedVariable) + R"(o=$(tmux -u display-message -p -t "$1" ")" +
           format_in_script(fields) +
           R"(" 2>/dev/null) || exit 4; )"
           R"(printf "\036%s\n\035\n" "$o"; )"
           // The pane's terminal is the eleventh field; a device path needs no escapes.
           R"(t=$(printf "%s\n" "$o" | cut -d "|" -f 11); )"
           R"(case "$t" in /dev/*) t=$(printf "%s\n" "$t" | cut -c 6-);; esac; )"
           R"(ps -t "$t" -o pid=,pgid=,tpgid=,stat=,comm= 2>/dev/null || exit 5; exit 0)";
  }();
  return script;
}

const std::string_view kPasteScript =
    R"(command -v tmux >/dev/null 2>&1 || exit 3; )"
    // r, given the deletion's guard words: deletes the buffer on the probed server and
    // returns 0 when it is deleted (or gone with a server that is not the probed one any
    // more), 1 when it is not, 2 when no tmux server answers any more.
    R"(r() { tmux if-shell -F "$1" "$2" "$3" >/dev/null 2>&1 && return 0; )"
    R"(tmux list-sessions >/dev/null 2>&1 || return 2; return 1; }; )"
    R"(printf "\035\n"; )"
    R"(if tmux -u capture-pane -p -J -S "$3" -t "$2" 2>/dev/null; then printf "\036\n"; fi; )"
    R"(h=$(tmux if-shell -F "$4" "$5" "$6" 2>/dev/null) || exit 4; )"
    R"([ -z "$h" ] || { printf "\035\n%s\n" "$h"; exit 8; }; )"
    R"(h=$(tmux if-shell -F -t "$2" "$7" "$8" "$9" 2>/dev/null); s=$?; )"
    R"(if [ "$s" -ne 0 ]; then r "${10}" "${11}" "${12}"; d=$?; )"
    R"([ "$d" -eq 0 ] && exit 5; [ "$d" -eq 1 ] && exit 7; exit 11; fi; )"
    R"(if [ -n "$h" ]; then r "${10}" "${11}" "${12}"; d=$?; printf "\035\n%s\n" "$h"; )"
    R"([ "$d" -eq 1 ] && exit 10; exit 9; fi; )"
    R"(r "${10}" "${11}" "${12}"; d=$?; )"
    R"(for i in 1 2 3 4 5; do sleep 0.2; printf "\035\n"; )"
    R"(tmux -u capture-pane -p -J -S "$3" -t "$2" 2>/dev/null; done; )"
    R"([ "$d" -eq 0 ] && exit 0; [ "$d" -eq 1 ] && exit 6; exit 12)";

const std::string_view kEnterScript = R"(command -v tmux >/dev/null 2>&1 || exit 3; )"
                                      R"(e=$(tmux if-shell -F "$2" "$3" "$4" 2>&1); s=$?; )"
                                      R"([ 128 -gt "$s" ] || exit "$s"; [ "$s" -eq 0 ] || exit 4; )"
                                      R"([ -z "$e" ] || { printf "%s\n" "$e"; exit 6; }; exit 0)";

}  // namespace tarnwick::transports::ssh
