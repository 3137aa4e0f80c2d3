// An output file written without ever waiting: a bounded buffer in front of
// a descriptor set non-blocking, so that a FIFO whose reader stalls, or a
// slow device, can never hold the run up (nor keep a quit from ending it).
// What the descriptor cannot take yet waits in the buffer; bytes that find
// it full are counted as lost. At the close the buffer gets a short while to
// go out, a note of the loss is added to the file where it fits, and the
// loss or the failure is said on standard error and fails the run (status
// 5). --record, --trace, --screen-out, --log and a --gpx that cannot seek
// write through one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct output_sink {
    static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
    int fd = -1;
    const char* option = nullptr;     // "--trace"
    const char* path = nullptr;       // as given
    const char* loss_note = nullptr;  // printf format of the file's own note of a loss, with one %llu
    // printf format of standard error's word of a loss, after "OPTION=PATH: ".
    const char* loss_text = "the reader does not keep up: %llu bytes lost";
    int failure = 0;         // errno of the first failed write
    std::uint64_t lost = 0;  // bytes that found the buffer full
    std::size_t buffered = 0;
    bool line_ended = true;  // the last byte that went out ended a line
    std::uint8_t buffer[BUFFER_SIZE];
};

// The open sinks, for the tick's flush, a part of the run (host/run.h)
// (writer: sink_open, sink_close).
struct sinks_state {
    static constexpr std::size_t OPEN_MAX = 8;
    std::array<output_sink*, OPEN_MAX> open{};
};

// Takes `fd` (opened and claimed for `option`'s `path`), set non-blocking.
// `loss_note` is what the file itself says of a loss at its end, or nullptr
// when the file has no place for one.
void sink_open(output_sink& sink, int fd, const char* option, const char* path, const char* loss_note);
// True while open.
bool sink_active(const output_sink& sink);
// Queues `count` bytes: what the descriptor takes now goes out, the rest
// waits in the buffer, and what does not fit is lost. Never waits.
void sink_write(output_sink& sink, const void* data, std::size_t count);
// Writes out what the descriptor takes of the buffer now.
void sink_flush(output_sink& sink);
// Every open sink flushed (about once a second, from the run's tick).
void sinks_flush();
// True while an open sink holds bytes its descriptor has not taken yet.
bool sinks_waiting();
// Drains for a short while, notes a loss, closes; says the failure or the
// loss on standard error and marks the run's output failed. False when
// either happened. Safe to call when closed.
bool sink_close(output_sink& sink);
// The fault path: what the buffer holds, written once without waiting.
void sink_emergency_flush(output_sink& sink);
// A stdio stream that writes into `sink` (opened already), for the writers
// that print; its fclose is sink_close, which has said any problem itself,
// so the stream's own error state stays clear.
std::FILE* sink_stream(output_sink& sink);
