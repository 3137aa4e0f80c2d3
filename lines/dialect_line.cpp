// The dialect adapter's line: the wrapped line's bytes through the scan, the
// gathered cycle handed over after the quiet time or at the end.
#include "lines/dialect_line.h"

#include <algorithm>

void dialect_line::tell_change() {
    if (notice_ == nullptr || adapter_.generation() == noticed_generation_) return;
    noticed_generation_ = adapter_.generation();
    char text[DIALECT_SUMMARY_SIZE];
    adapter_.summary(text, sizeof text);
    notice_(port_, text);
}

int dialect_line::receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) {
    adapter_.consume(lent_);
    lent_ = 0;
    if (limit <= 0) return 0;
    // Pulls from the inner line until a wake's worth is out or it has
    // nothing more. With the adapter's output empty, what passes as it is
    // goes out straight from the inner line's buffer.
    constexpr int PULLS_MAX = 16;
    const auto wanted = static_cast<std::size_t>(limit);
    for (int pull = 0; pull < PULLS_MAX && adapter_.output_size() < wanted; ++pull) {
        if (waiting_count_ == 0) {
            const std::uint8_t* in = nullptr;
            const int count = inner_->receive(now_ns, in, limit);
            if (count <= 0) break;
            last_byte_ns_ = now_ns;
            const std::uint64_t from = carried_ns_ > now_ns ? carried_ns_ : now_ns;
            carried_ns_ =
                std::min(from + static_cast<std::uint64_t>(count) * char_ns_, now_ns + DIALECT_CARRIED_AHEAD_NS);
            waiting_ = in;
            waiting_count_ = static_cast<std::size_t>(count);
        }
        if (adapter_.output_size() == 0) {
            const std::size_t offered = waiting_count_ < wanted ? waiting_count_ : wanted;
            const std::size_t run = adapter_.pass(waiting_, offered);
            if (run > 0) {
                data = waiting_;
                waiting_ += run;
                waiting_count_ -= run;
                // The run stopped at a byte the adapter must look at: it
                // takes the rest now rather than at the next call, so that
                // a line whose rest gives no output yet (the start of the
                // next sentence) is not due again at once.
                if (run < offered) {
                    const std::size_t taken = adapter_.feed(waiting_, waiting_count_);
                    waiting_ += taken;
                    waiting_count_ -= taken;
                }
                tell_change();
                return static_cast<int>(run);
            }
        }
        const std::size_t taken = adapter_.feed(waiting_, waiting_count_);
        waiting_ += taken;
        waiting_count_ -= taken;
        if (waiting_count_ > 0) break;
    }
    if (adapter_.output_size() == 0 && waiting_count_ == 0) {
        if (inner_->ended())
            adapter_.flush_all();
        else if (adapter_.holds_cycle() && quiet_at(now_ns))
            adapter_.quiet();
    }
    tell_change();
    std::size_t n = adapter_.output_size();
    if (n > wanted) n = wanted;
    data = adapter_.output();
    lent_ = n;
    return static_cast<int>(n);
}

// The adapter's next bytes, the wrapped line's next ones in their time.
std::uint64_t dialect_line::next_due(std::uint64_t now_ns) const { return due_after(now_ns, inner_->next_due(now_ns)); }

// The adapter's next bytes, the wrapped line's next batch in its time.
std::uint64_t dialect_line::batch_due(std::uint64_t now_ns) const {
    return due_after(now_ns, inner_->batch_due(now_ns));
}

// When the adapter has bytes to give, the wrapped line's next ones being due
// at `inner_due`.
std::uint64_t dialect_line::due_after(std::uint64_t now_ns, std::uint64_t inner_due) const {
    if (adapter_.output_size() > lent_ || waiting_count_ != 0) return now_ns;
    if (!adapter_.holds_anything()) return inner_due;
    if (inner_->ended()) return now_ns;
    // A cycle waiting for the end of a sentence goes with the sentence's
    // next bytes; one whose line's next byte comes within the quiet time
    // waits for it: no wake that would show nothing.
    if (!adapter_.holds_cycle() || adapter_.flush_waits()) return inner_due;
    const std::uint64_t quiet_due = quiet_from() + DIALECT_QUIET_NS;
    const std::uint64_t next = inner_->next_due(now_ns);
    if (next != TIME_NEVER && next < quiet_due) return inner_due;
    return quiet_due < inner_due ? quiet_due : inner_due;
}

bool dialect_line::quiet_at(std::uint64_t now_ns) const {
    if (now_ns >= quiet_from() && now_ns - quiet_from() >= DIALECT_QUIET_NS) return true;
    if (!adapter_.cycle_complete()) return false;
    // A paced replay's next byte is known: a whole cycle is handed over at
    // its end when nothing follows it within the quiet time.
    const std::uint64_t next = inner_->next_due(now_ns);
    return next != TIME_NEVER && next > now_ns && next - last_byte_ns_ >= DIALECT_QUIET_NS;
}

bool dialect_line::ended() const {
    return inner_->ended() && adapter_.output_size() <= lent_ && waiting_count_ == 0 && !adapter_.holds_anything();
}
