// --record=FILE: every byte the driven port's line delivers, appended to FILE
// as it came, so that file:FILE replays the session. Writes are buffered and
// flushed when the buffer fills, at every flush call (about once a second)
// and at exit, and never wait: what a FIFO whose reader stalls (or a slow
// device) cannot take stays in the bounded buffer, and bytes that find it
// full are counted as lost and said ("recording behind: N bytes lost",
// exit status 5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/output_sink.h"

// The recording's state, a part of the run (host/run.h) (writer: the
// functions below, on the machine's thread; the fault path only reads it).
struct record_state {
    output_sink sink;
    const char* path_text = nullptr;
    bool failure_logged = false;
};

// Opens FILE for appending; false with the problem in `error`.
bool record_open(const char* path, std::string& error);
// True while a recording is open and has not failed.
bool record_active();
// The bytes after the recording so far.
void record_bytes(const std::uint8_t* data, int count);
// Writes out what the buffer holds.
void record_flush();
// Flushes and closes, and forgets a failure; safe to call when nothing is
// open.
void record_close();
// The fault path's flush: plain writes of the buffer, no library calls.
void record_emergency_flush();
// Why the recording stopped (0 while it runs or when none was asked for).
int record_failure();
// The bytes lost so far because the buffer was full.
std::uint64_t record_lost();
// What the status line says of the recording: its failure or its loss, ""
// while all is well.
void record_status(char* buf, std::size_t size);
// The file being recorded to, or nullptr.
const char* record_path();
