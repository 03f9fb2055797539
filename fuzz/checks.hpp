#pragma once
// What each fuzz target checks on the bytes it is given: the reader of one kind of
// outside input, and the promises that reader makes (see each check's file). The checks
// are compiled once into the fuzz library, so that each target is a one-line program.
// Called from the fuzzing thread only.

#include <cstddef>
#include <cstdint>

namespace tarnwick::fuzz {

// Any bytes as a JSON text for the strict reader. A text it accepts writes out (compact)
// as a text it reads back to the same value; a text accepted with duplicate keys refused
// is read the same when the last value wins; and nesting never goes past the limit.
int check_json(const std::uint8_t* data, std::size_t size);

// Any bytes as the pane part of a tmux scan reply (list-panes records, each after an
// ASCII 30; text before the first one is read as a record too). Every fact comes from one
// record, carries a pane id that is not blank, and belongs to the socket asked.
int check_tmux_panes(const std::uint8_t* data, std::size_t size);

// Any bytes as a tmux scan reply: the list-clients lines, then the pane records from the
// first ASCII 30. The split loses no byte; every client read has a name, and a pid only
// when it is positive; a client the core keeps has a tty and a session.
int check_tmux_clients(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of the pane probe (tmux display-message), read for the pane
// "%1". The reading never fails, and an observation is only ever of the pane asked for;
// a number is read only from an optional "+" and digits.
int check_pane_probe(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of the foreground-process ps call, judged against the command
// "claude". The reading is one of its four values; no output at all is Unknown.
int check_ps_foreground(const std::uint8_t* data, std::size_t size);

// Any bytes as a paste's payload, the pane's read-back after it and, when a third part is
// there, the pane before it (parts separated by NUL). The check must never confirm a paste
// the read-back does not show: when it says yes, every line of the payload is on screen
// (as typed, or with wrapped rows joined), or a collapsed-paste placeholder with the
// payload's line count is; and a read-back identical to the screen before never confirms.
int check_readback(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of the remote scan script (pane rows, a separator line, the
// host's process table). The sections lie inside the output; every fact carries the
// alias and identity it was read for, and there are no more facts than pane rows.
int check_ssh_scan(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of the remote paste script, judged for a payload taken from
// its first NUL-terminated part. A paste is confirmed only by a read-back capture that
// shows every line of the payload (as typed or with wrapped rows joined) or a collapsed
// placeholder for it, and never when every read-back equals the pane before the paste.
int check_ssh_paste(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of the remote probe script for pane "%1" of the server that
// the scan saw (pid 4242, started at 1700000000); the first byte chooses whether ps
// finished and whether the host's tmux reports the bracketed-paste flag. An observation
// is only ever of the pane asked for, and the foreground is read only with one.
int check_ssh_probe(const std::uint8_t* data, std::size_t size);

// Any bytes as the answer of the remote upload script for folder "f0" and file
// "001-0011223344556677.png", and as the answer of the sweep script. An upload answer
// read gives an absolute path without control characters inside the staging area, ending
// in that folder and file; sweep counts are read only from three lines of digits.
int check_ssh_staging(const std::uint8_t* data, std::size_t size);

// Any bytes as the output of "ssh -G". Only the keys asked for are read, each value
// without surrounding white space or line breaks, and the reading is valid UTF-8.
int check_ssh_config(const std::uint8_t* data, std::size_t size);

// Any bytes as a message from a page on the loopback shell's connection. Reading it never
// fails; an invoke's arguments, read by the shell's argument reader as each type a command
// may ask for, give a value or the argument error that names the key and the command.
int check_page_message(const std::uint8_t* data, std::size_t size);

// Any bytes as an image from the clipboard or a file. Normalising it refuses it or gives
// one complete PNG inside the side and pixel limits, whose header declares the size the
// result reports and which itself normalises to the same size.
int check_image_input(const std::uint8_t* data, std::size_t size);

// Any bytes as a tar stream (gzip-compressed here unless they already start as gzip),
// unpacked as an update archive under small limits. A refusal is one of the unpacking's
// own texts; what is written is only folders and regular files under "Tarnwick.app",
// without special permission bits, within the size limit, and nothing outside the folder.
int check_update_archive(const std::uint8_t* data, std::size_t size);

// Any bytes as a cmux reply, about the surface named by the part before the first NUL. A
// result is read only from an ok reply (and a surface's result only from an ok reply to
// the method asked, never one naming another surface too); every surface a tree lists has
// UUID ids and a trimmed tty that is not blank.
int check_cmux_reply(const std::uint8_t* data, std::size_t size);

// Any bytes as the data directory's file of each kind (document_reading.hpp).
int check_settings_document(const std::uint8_t* data, std::size_t size);
int check_aliases_document(const std::uint8_t* data, std::size_t size);
int check_history_document(const std::uint8_t* data, std::size_t size);
int check_last_target_document(const std::uint8_t* data, std::size_t size);
int check_session_slots_document(const std::uint8_t* data, std::size_t size);
int check_captures_index_document(const std::uint8_t* data, std::size_t size);
int check_remote_staging_index_document(const std::uint8_t* data, std::size_t size);
int check_telemetry_queue_document(const std::uint8_t* data, std::size_t size);

}  // namespace tarnwick::fuzz
