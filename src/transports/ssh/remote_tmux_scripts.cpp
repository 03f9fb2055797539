#include "src/transports/ssh/remote_tmux_scripts.hpp"

namespace tarnwick::transports::ssh {

const std::string_view kProbeScript =
    R"(command -v tmux >/dev/null 2>&1 || exit 3; )"
    R"(U=$(printf "\037"); )"
    R"(o=$(tmux -u display-message -p -t "$1" )"
    R"("#{pane_id}$U#{pane_dead}$U#{pane_in_mode}$U#{pane_current_command}$U)"
    R"(#{session_attached}$U#{bracket_paste_flag}$U#{cursor_x}$U#{cursor_y}$U#{pane_width}$U)"
    R"(#{pane_input_off}$U#{pane_tty}$U#{pane_pid}$U#{pid}$U#{start_time}" 2>/dev/null) || exit 4; )"
    R"(printf "\036%s\n\035\n" "$o"; )"
    R"(t=$(printf "%s\n" "$o" | cut -d "$U" -f 11); )"
    R"(case "$t" in /dev/*) t=$(printf "%s\n" "$t" | cut -c 6-);; esac; )"
    R"(ps -t "$t" -o pid=,pgid=,tpgid=,stat=,comm= 2>/dev/null || exit 5; exit 0)";

const std::string_view kPasteScript =
    R"(command -v tmux >/dev/null 2>&1 || exit 3; )"
    R"(printf "\035\n"; )"
    R"(if tmux -u capture-pane -p -J -S "$3" -t "$2" 2>/dev/null; then printf "\036\n"; fi; )"
    R"(tmux load-buffer -b "$1" - 2>/dev/null || exit 4; )"
    R"(if tmux paste-buffer -p -b "$1" -t "$2" 2>/dev/null; then :; )"
    R"(else tmux delete-buffer -b "$1" 2>/dev/null || exit 7; exit 5; fi; )"
    R"(tmux delete-buffer -b "$1" 2>/dev/null; d=$?; )"
    R"(for i in 1 2 3 4 5; do sleep 0.2; printf "\035\n"; )"
    R"(tmux -u capture-pane -p -J -S "$3" -t "$2" 2>/dev/null; done; )"
    R"([ "$d" -eq 0 ] || exit 6; exit 0)";

const std::string_view kEnterScript =
    R"(command -v tmux >/dev/null 2>&1 || exit 3; )"
    R"(e=$(tmux send-keys -t "$1" Enter 2>&1); s=$?; )"
    R"([ 128 -gt "$s" ] || exit "$s"; [ "$s" -eq 0 ] || exit 4; [ -z "$e" ] || exit 6; exit 0)";

}  // namespace tarnwick::transports::ssh
