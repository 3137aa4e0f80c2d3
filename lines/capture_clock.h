// The capture's own clock: where the seconds of a capture begin, read from
// the UTC times its sentences carry (RMC, GGA, GLL, ZDA), when each byte is
// due on a replay paced by them, and where to continue from after a seek.
// It does no I/O and allocates nothing: the file line feeds it the bytes it
// reads, asks it when each byte it hands over is due, and asks it for the
// offset to read from after "back 10 s", "forward 60 s" or "to the start".
//
// Capture seconds are counted from 0 at the first second that has a time;
// bytes before the first time belong to second -1. A new whole second of
// UTC begins a new capture second at the start of the sentence that carries
// it:
//   - a step forward of 1 to JUMP_SECONDS seconds (through midnight too:
//     235959 to 000000 is one second) counts as that many seconds, waited
//     for on a paced replay;
//   - a step back of up to JUMP_SECONDS is a late sentence of an earlier
//     second and changes nothing;
//   - any other step (a longer silence, a day change backwards, two captures
//     joined) is one capture second, crossed without waiting.
// Sentences whose checksum is given and wrong carry no time.
//
// Pacing: the bytes of one capture second go out from the start of that
// second, at the line rate within it; a second that holds more than the
// line carries (a receiver sending faster than the port's speed) goes out
// evenly over its own time, so that a capture second takes a second
// whatever the port's speed: what loads the port is what reaches it. A
// second whose end is not fed yet goes at the line rate until it is, and
// what spills over goes into the next, whose own start is kept. Bytes before
// the first time, and the first second after a jump, go out at the line
// rate as soon as the line is free. A replay that has fallen more than a
// second behind (the process was stopped) picks up from now. The speed
// scales both the second and the line rate.
//
// Use on a paced replay:
//   clock.set_pace(char_time_ns, 1, 1);
//   clock.feed(buffer, count);                  // each block read, in order
//   clock.finish();                             // at the end of the file
//   while (next < clock.settled_end())          // bytes whose second is known
//       if (clock.due_ns(next, now) <= now) hand over byte `next++`;
//   (the same times a stretch at a time: clock.due_run(next, count, now, after))
//   clock.rebase();                             // after a pause or a speed change
// and to seek (the file line reads from m.offset afterwards):
//   capture_clock::mark m;
//   if (clock.seek_target(clock.current_second() - 10, m)) { clock.seek_to(m); lseek(m.offset); }
// A target beyond what has been fed gives false: feed on (without handing
// the bytes over) and ask again; after finish() the last second is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nmea0183/nmea0183.h"

// How a new UTC time stands to the one before it, in capture seconds.
enum class capture_step_kind : std::uint8_t {
    same,   // the same whole second
    ahead,  // 1 to JUMP_SECONDS seconds later: a wait of `seconds`
    late,   // up to JUMP_SECONDS seconds earlier: ignored
    jump,   // anything else: one second, no wait
};
struct capture_step {
    capture_step_kind kind;
    std::int64_t seconds;  // capture seconds to add (0 for same and late)
};

// Steps up to this many seconds are the receiver's own pace; longer ones are
// crossed without waiting.
constexpr std::int64_t CAPTURE_JUMP_SECONDS = 5;

// The step from UTC `previous_ms` to `ms` (milliseconds of the day).
capture_step capture_step_between(std::int64_t previous_ms, std::int64_t ms);

class capture_clock {
public:
    // Where a capture second begins, and the clock's reading there.
    struct mark {
        std::uint64_t offset;    // the byte that begins the second (a "$")
        std::int64_t second;     // capture second, -1 before the first time
        std::int64_t ms_of_day;  // the UTC time there, -1 before the first time
        std::int64_t wait;       // seconds waited from the second before (0: none)
    };

    // Marks the pacing can hold ahead of the byte being paced: a 64 KiB
    // block fed ahead has room for a new second every 16 bytes. Beyond that
    // a second's start is lost and its bytes count with the second before.
    static constexpr std::size_t PENDING_MARKS = 4096;
    // Marks of the seek index; when full, every other one goes and seconds
    // are indexed at twice the spacing.
    static constexpr std::size_t INDEX_MARKS = 2048;
    // The longest sentence read for its time; longer ones carry none.
    static constexpr std::size_t SENTENCE_SIZE = 128;

    capture_clock() { reset(); }

    // A new capture, from offset 0; the pace is kept.
    void reset();

    // ---- reading
    // The next `count` bytes of the capture, from fed_end() on.
    void feed(const std::uint8_t* bytes, std::size_t count);
    // The capture has ended: the sentence under way ends with it.
    void finish();
    // Bytes fed so far (since reset or the last seek), as an offset.
    std::uint64_t fed_end() const { return fed_end_; }
    // Bytes before this offset have their capture second settled.
    std::uint64_t settled_end() const { return sentence_.open() ? sentence_start_ : fed_end_; }

    // ---- pacing
    // One character frame on the line (0: unknown, every byte is due at
    // once), and the speed as a fraction (4/1 plays four times as fast).
    void set_pace(std::uint64_t char_time_ns, std::uint32_t speed_num, std::uint32_t speed_den);
    // The next byte is due at once and its second starts then: after a
    // pause or a speed change.
    void rebase() { started_ = false; }
    // When the byte at `offset` is due; each byte is asked for once, in the
    // order of the offsets, and is taken to go out then.
    std::uint64_t due_ns(std::uint64_t offset, std::uint64_t now_ns);
    // The byte asked for after a run of due ones, when there was one.
    struct due_after {
        bool asked;            // false: the run took every byte it was given
        std::uint64_t due_ns;  // when the byte after the run is due
    };
    // As due_ns asked for the `count` bytes from `offset` in turn while they
    // are due by `now_ns`: how many are due; the first one that is not was
    // asked for too, and `after` says when it is due.
    std::size_t due_run(std::uint64_t offset, std::size_t count, std::uint64_t now_ns, due_after& after);
    // The time between bytes sent back to back at the pace.
    std::uint64_t byte_ns() const { return byte_ns_; }
    // The time between the bytes of the second being paced: byte_ns(), or
    // less for a second that holds more than the line carries in it.
    std::uint64_t step_ns() const { return step_ns_; }
    // The capture second of the byte at `offset`, for offsets from the next
    // one to pace up to settled_end() (earlier ones: the second being paced).
    std::int64_t second_at(std::uint64_t offset) const;
    // The second being paced (of the last byte asked for) and its UTC time;
    // -1 before the first time.
    std::int64_t current_second() const { return current_.second; }
    std::int64_t current_ms_of_day() const { return current_.ms_of_day; }

    // ---- seeking
    // The last capture second seen since reset, seeks back included.
    std::int64_t last_second() const { return seen_second_; }
    // The indexed second to continue from for `second`: the last one at or
    // before it, the start for a second below 0. False when `second` lies
    // beyond what has been fed and the capture has not finished.
    bool seek_target(std::int64_t second, mark& out) const;
    // Continue from `m` (from seek_target): the bytes from m.offset are fed
    // again, and the next byte is due at once. What the index knows of the
    // rest of the capture, and whether it has been read to its end, stays.
    void seek_to(const mark& m);

private:
    void end_sentence();
    void enter(const mark& m);
    void index_mark(const mark& m);
    void work_out_step();
    // The pace brought to the byte at `offset`: what due_ns does before its time.
    void reach(std::uint64_t offset, std::uint64_t now_ns);

    // Reading: the sentence under way and the clock's reading at its start.
    nmea0183::sentence_reader<SENTENCE_SIZE> sentence_;
    bool finished_ = false;
    std::uint64_t sentence_start_ = 0;
    std::uint64_t fed_end_ = 0;
    mark reading_{};
    std::int64_t seen_second_ = -1;

    // Pacing: the marks ahead of the byte being paced, a ring.
    mark pending_[PENDING_MARKS] = {};
    std::size_t pending_head_ = 0;
    std::size_t pending_count_ = 0;
    mark current_{};
    bool started_ = false;
    std::uint64_t second_start_ns_ = 0;
    std::uint64_t next_free_ns_ = 0;
    std::uint64_t char_time_ns_ = 0;
    std::uint64_t second_ns_ = 0;
    std::uint64_t byte_ns_ = 0;
    // The spacing of the second being paced, and whether its end was known
    // when it was worked out.
    std::uint64_t step_ns_ = 0;
    bool step_known_ = false;

    // Seeking: marks in the order of their seconds.
    mark index_[INDEX_MARKS] = {};
    std::size_t index_count_ = 0;
    std::int64_t index_spacing_ = 1;
};
