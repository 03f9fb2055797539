#pragma once
// The process table as the ps readings print it, read from /proc instead of starting ps:
// on a busy machine starting one process can take longer than a probe's whole budget,
// while these reads cost a few microseconds a process. The lines are those of the two ps
// calls they stand for, so the readers of ps output read them unchanged. Blocking (reads
// the kernel's tables); any thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux_process_info.hpp"

namespace tarnwick::platform {

// The lines `ps -t TTY -o pid=,pgid=,tpgid=,stat=,comm=` prints, for the user's own
// processes whose controlling terminal is the very device `tty` names ("pts/3" or
// "/dev/pts/3"), in ascending pid order; empty when no such process has it. None when
// `tty` names no terminal device. ps (and /proc) name a terminal by its number, which
// every devpts instance (a container's, a chroot's with its own /dev/pts) has a terminal
// of: a process counts only when its session has its standard streams open on this one.
std::optional<std::string> terminal_process_lines(std::string_view tty);

// The lines of `terminal_process_lines(tty)` that a reader of the foreground needs, found
// from the terminal's own session instead of every process: `session_pid` is the process
// a terminal pane started (a tmux pane's #{pane_pid}), whose /proc/<pid>/stat names the
// process group in front of its terminal. The lines are those of that process, of every
// process below it that have `tty` as their terminal. When the front group's leader is
// not among them (it has exited, or runs elsewhere: members of its group may then have
// been handed to another parent when theirs ended), or when none of them is in front, the
// whole table is read after all, for the processes of the first process's session on
// `tty`. When the process does not have `tty` as its terminal, the answer is
// `terminal_process_lines(tty)`. Every way, only the processes `terminal_process_lines`
// would keep are read.
std::optional<std::string> foreground_process_lines(std::uint32_t session_pid,
                                                    std::string_view tty);

// The lines `ps -Awwo pid=,ppid=,pgid=,stat=,tty=,command=` prints, for the processes of
// the user `uid` only, in ascending pid order. None when /proc cannot be read.
std::optional<std::string> user_process_lines(uid_t uid);

// `user_process_lines` of the user running this process.
std::optional<std::string> own_process_lines();

// The parent of a process, from /proc/<pid>/stat; none when there is no such process.
std::optional<std::int32_t> parent_process(std::int32_t pid);

// How readers are given these readings, so that a test can give its own.
using TerminalProcessLines = std::function<std::optional<std::string>(std::string_view tty)>;
using ForegroundProcessLines =
    std::function<std::optional<std::string>(std::uint32_t session_pid, std::string_view tty)>;
using OwnProcessLines = std::function<std::optional<std::string>()>;
using ParentProcess = std::function<std::optional<std::int32_t>(std::int32_t pid)>;

// The state letters ps prints in its "stat" column: the state, then "<" for a raised or
// "N" for a lowered priority, "s" for a session leader, "l" for several threads and "+"
// for a member of its terminal's foreground group. (The "L" of locked pages is left out:
// it would cost another file a process, and no reader looks past the first letter.)
std::string ps_state_letters(const ProcStat& stat, std::uint32_t pid);

// The terminal's name as ps prints it in its "tty" column: "pts/3", "tty1", "ttyS0",
// "console", or "?" for none. `fallback` names a device whose number is not one of
// those, when the caller can find one (ps looks at the process's open files).
std::string ps_terminal_name(std::int64_t terminal,
                             const std::function<std::optional<std::string>()>& fallback = {});

// The command line as ps prints it in its "command" column: the arguments of
// /proc/<pid>/cmdline (`arguments`, NUL-separated) joined by blanks, every other control
// character shown as "?"; for a process without arguments (a kernel thread, a zombie)
// "[name]", and "[name] <defunct>" for a zombie.
std::string ps_command(std::string_view arguments, const ProcStat& stat);

}  // namespace tarnwick::platform
