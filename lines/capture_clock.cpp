// The capture's own clock: the seconds of a capture from its sentences' UTC
// times, the pace of a replay by them, and the index a seek looks in.
#include "lines/capture_clock.h"

#include "machine/line.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr std::int64_t SECONDS_PER_DAY = nmea0183::MS_PER_DAY / nmea0183::MS_PER_SECOND;

// The whole second of the day of a UTC time in milliseconds (a leap
// second counts as the next day's first).
std::int64_t second_of_day(std::int64_t ms) { return ms / nmea0183::MS_PER_SECOND % SECONDS_PER_DAY; }

}  // namespace

capture_step capture_step_between(std::int64_t previous_ms, std::int64_t ms) {
    const std::int64_t ahead =
        ((second_of_day(ms) - second_of_day(previous_ms)) % SECONDS_PER_DAY + SECONDS_PER_DAY) % SECONDS_PER_DAY;
    if (ahead == 0) return {capture_step_kind::same, 0};
    if (ahead <= CAPTURE_JUMP_SECONDS) return {capture_step_kind::ahead, ahead};
    if (ahead >= SECONDS_PER_DAY - CAPTURE_JUMP_SECONDS) return {capture_step_kind::late, 0};
    return {capture_step_kind::jump, 1};
}

// Back to the state before the first byte.
void capture_clock::reset() {
    sentence_.drop();
    finished_ = false;
    sentence_start_ = 0;
    fed_end_ = 0;
    reading_ = {0, -1, -1, 0};
    seen_second_ = -1;
    pending_head_ = 0;
    pending_count_ = 0;
    current_ = reading_;
    step_known_ = false;
    started_ = false;
    index_[0] = reading_;
    index_count_ = 1;
    index_spacing_ = 1;
    if (second_ns_ == 0) set_pace(char_time_ns_, 1, 1);
}

// Reads the bytes, framed as stored captures are (nmea0183::sentence_reader).
void capture_clock::feed(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++fed_end_)
        if (sentence_.add(bytes[i], [this] { end_sentence(); })) sentence_start_ = fed_end_;
}

void capture_clock::finish() {
    sentence_.end([this] { end_sentence(); });
    finished_ = true;
}

// The sentence under way has ended: its time, if it has one, moves the clock.
void capture_clock::end_sentence() {
    if (sentence_.overlong()) return;
    const std::int64_t ms = nmea0183::sentence_utc_ms(sentence_.text(), sentence_.length());
    if (ms < 0 || sentence_.verdict() == nmea0183::checksum_verdict::bad) return;
    capture_step step{capture_step_kind::jump, 1};
    if (reading_.second >= 0) step = capture_step_between(reading_.ms_of_day, ms);
    switch (step.kind) {
    case capture_step_kind::same:
        reading_.ms_of_day = ms;
        return;
    case capture_step_kind::late:
        return;
    case capture_step_kind::ahead:
    case capture_step_kind::jump:
        break;
    }
    const std::int64_t wait = step.kind == capture_step_kind::ahead ? step.seconds : 0;
    reading_ = {sentence_start_, reading_.second + step.seconds, ms, wait};
    if (reading_.second > seen_second_) seen_second_ = reading_.second;
    if (pending_count_ < PENDING_MARKS) {
        pending_[(pending_head_ + pending_count_) % PENDING_MARKS] = reading_;
        ++pending_count_;
    }
    index_mark(reading_);
}

// A new second for the seek index, which keeps its marks evenly spaced.
void capture_clock::index_mark(const mark& m) {
    if (m.second < index_[index_count_ - 1].second + index_spacing_) return;
    if (index_count_ == INDEX_MARKS) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < index_count_; i += 2) index_[kept++] = index_[i];
        index_count_ = kept;
        index_spacing_ *= 2;
        if (m.second < index_[index_count_ - 1].second + index_spacing_) return;
    }
    index_[index_count_++] = m;
}

void capture_clock::set_pace(std::uint64_t char_time_ns, std::uint32_t speed_num, std::uint32_t speed_den) {
    if (speed_num == 0) speed_num = 1;
    if (speed_den == 0) speed_den = 1;
    char_time_ns_ = char_time_ns;
    second_ns_ = NS_PER_SECOND * speed_den / speed_num;
    byte_ns_ = char_time_ns * speed_den / speed_num;
    step_ns_ = byte_ns_;
    step_known_ = false;
    rebase();
}

// The spacing of the current second's bytes: at the line rate, or evenly
// over the second's time when there are more of them than the line carries
// in it. Its end is where the next pending mark begins (or the capture's
// end after the last); the time it has,
// the seconds to that mark (one after a jump, whose next second does not wait).
void capture_clock::work_out_step() {
    step_ns_ = byte_ns_;
    step_known_ = pending_count_ > 0 || finished_;
    if (!step_known_ || current_.second < 0) return;
    // The last second ends with the capture.
    const mark next = pending_count_ > 0 ? pending_[pending_head_] : mark{fed_end_, 0, 0, 1};
    if (next.offset <= current_.offset) return;
    const std::uint64_t bytes = next.offset - current_.offset;
    const std::uint64_t seconds = next.wait > 0 ? static_cast<std::uint64_t>(next.wait) : 1;
    const std::uint64_t even = seconds * second_ns_ / bytes;
    if (even < step_ns_) step_ns_ = even;
}

// The pace enters a new second.
void capture_clock::enter(const mark& m) {
    current_ = m;
    step_known_ = false;
    if (!started_) return;
    if (m.wait > 0) {
        second_start_ns_ += static_cast<std::uint64_t>(m.wait) * second_ns_;
        if (second_start_ns_ > next_free_ns_) next_free_ns_ = second_start_ns_;
    } else {
        second_start_ns_ = next_free_ns_;
    }
}

// Brings the pace to the byte at `offset`, asked for at `now_ns`: picks up
// from now after a stall, enters the seconds that begin by it, starts the
// pace at the first byte and works out the spacing of the second entered.
void capture_clock::reach(std::uint64_t offset, std::uint64_t now_ns) {
    if (started_ && now_ns > next_free_ns_ + second_ns_) {
        second_start_ns_ += now_ns - next_free_ns_;
        next_free_ns_ = now_ns;
    }
    while (pending_count_ > 0 && pending_[pending_head_].offset <= offset) {
        enter(pending_[pending_head_]);
        pending_head_ = (pending_head_ + 1) % PENDING_MARKS;
        --pending_count_;
    }
    if (!started_) {
        started_ = true;
        second_start_ns_ = now_ns;
        next_free_ns_ = now_ns;
    }
    if (!step_known_) work_out_step();
}

std::uint64_t capture_clock::due_ns(std::uint64_t offset, std::uint64_t now_ns) {
    reach(offset, now_ns);
    const std::uint64_t due = next_free_ns_;
    next_free_ns_ = due + step_ns_;
    return due;
}

// A stretch at a time: the bytes up to the next second's start go out at
// one spacing from the first one's due time, so those due by `now_ns` are
// counted, not asked for one by one. Once the first byte of a call is past
// the stall check, the due times only grow, so no later byte of the call
// picks up from now: the times are the ones due_ns gives byte by byte.
std::size_t capture_clock::due_run(std::uint64_t offset, std::size_t count, std::uint64_t now_ns, due_after& after) {
    std::size_t taken = 0;
    after.asked = false;
    while (taken < count) {
        reach(offset + taken, now_ns);
        const std::uint64_t due = next_free_ns_;
        std::uint64_t stretch = count - taken;
        if (pending_count_ > 0 && pending_[pending_head_].offset - (offset + taken) < stretch)
            stretch = pending_[pending_head_].offset - (offset + taken);
        // The bytes of the stretch due by now, the first at `due`.
        std::uint64_t ready = 0;
        if (due <= now_ns) ready = step_ns_ == 0 ? stretch : std::min(stretch, (now_ns - due) / step_ns_ + 1);
        taken += static_cast<std::size_t>(ready);
        if (ready < stretch) {
            // The first byte not due is asked for, and goes out then.
            after = {.asked = true, .due_ns = due + ready * step_ns_};
            next_free_ns_ = after.due_ns + step_ns_;
            return taken;
        }
        next_free_ns_ = due + stretch * step_ns_;
    }
    return taken;
}

std::int64_t capture_clock::second_at(std::uint64_t offset) const {
    // The last pending mark at or before `offset`, by halving.
    std::size_t low = 0, high = pending_count_;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (pending_[(pending_head_ + middle) % PENDING_MARKS].offset <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low == 0 ? current_.second : pending_[(pending_head_ + low - 1) % PENDING_MARKS].second;
}

bool capture_clock::seek_target(std::int64_t second, mark& out) const {
    if (second > seen_second_ && !finished_) return false;
    // The last indexed mark at or before `second`, by halving; the first
    // mark is the start, at second -1.
    std::size_t low = 1, high = index_count_;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (index_[middle].second <= second)
            low = middle + 1;
        else
            high = middle;
    }
    out = index_[low - 1];
    out.wait = 0;
    return true;
}

void capture_clock::seek_to(const mark& m) {
    reading_ = m;
    reading_.wait = 0;
    current_ = reading_;
    fed_end_ = m.offset;
    sentence_.drop();
    pending_head_ = 0;
    pending_count_ = 0;
    step_known_ = false;
    rebase();
}
