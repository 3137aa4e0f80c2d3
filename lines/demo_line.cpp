// The demo receiver paced as a real receiver sends: each cycle's sentences
// leave back to back at the line rate from the start of its second, then the
// line is quiet until the next second. A cycle that takes longer than a
// second at a slow speed delays the next one. The receiver answers nothing.
#include "lines/demo_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/demo_receiver.h"

namespace {

constexpr int DECIMAL = 10;
constexpr char SENTENCE_END = '\n';

class demo_line final : public serial_line {
public:
    demo_line(std::uint32_t cycle_limit, bool virtual_time) : cycle_limit_(cycle_limit), virtual_time_(virtual_time) {
        demo_reset(receiver_, DEMO_LINE_SEED);
    }

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override {
        if (limit <= 0) return 0;
        if (virtual_time_) {
            if (pos_ == len_ && !start_cycle()) return 0;
            std::size_t n = len_ - pos_;
            if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
            return hand_over(data, n);
        }
        if (char_time_ns_ == 0) return 0;
        if (pos_ == len_) {
            std::uint64_t start = cycle_start_ns_;
            if (now_ns < start + char_time_ns_) return 0;
            if (now_ns > start + DEMO_LINE_MAX_LAG_NS) start = now_ns - DEMO_LINE_MAX_LAG_NS;
            if (!start_cycle()) return 0;
            next_byte_ns_ = start + char_time_ns_;
            cycle_start_ns_ = start + DEMO_LINE_CYCLE_NS;
        } else if (now_ns > next_byte_ns_ + DEMO_LINE_MAX_LAG_NS) {
            const std::uint64_t shift = now_ns - DEMO_LINE_MAX_LAG_NS - next_byte_ns_;
            next_byte_ns_ += shift;
            cycle_start_ns_ += shift;
        }
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(limit) && pos_ + n < len_ && next_byte_ns_ <= now_ns) {
            ++n;
            next_byte_ns_ += char_time_ns_;
        }
        // The next cycle starts no earlier than this one's last byte ends.
        if (pos_ + n == len_ && cycle_start_ns_ < next_byte_ns_ - char_time_ns_)
            cycle_start_ns_ = next_byte_ns_ - char_time_ns_;
        return hand_over(data, n);
    }

    std::uint64_t next_due(std::uint64_t now_ns) const override {
        if (ended()) return TIME_NEVER;
        if (virtual_time_) return now_ns;
        if (char_time_ns_ == 0) return TIME_NEVER;
        if (pos_ < len_) return next_byte_ns_;
        return cycle_start_ns_ + char_time_ns_;
    }

    // A sentence's bytes go out back to back: the halt sleeps until the whole
    // of the next one has been sent and takes it in one wake.
    std::uint64_t batch_due(std::uint64_t now_ns) const override {
        const std::uint64_t next = next_due(now_ns);
        if (virtual_time_ || char_time_ns_ == 0 || pos_ >= len_ || next == TIME_NEVER) return next;
        const auto* feed = static_cast<const char*>(std::memchr(cycle_ + pos_, SENTENCE_END, len_ - pos_));
        return feed == nullptr ? next : next + static_cast<std::uint64_t>(feed - (cycle_ + pos_)) * char_time_ns_;
    }

    bool ended() const override { return cycle_limit_ != 0 && cycles_ >= cycle_limit_ && pos_ == len_; }

    void transmit(std::uint8_t) override { ++tx_dropped_; }

    // The receiver sends at the speed the port is programmed for.
    void settings_changed(const line_settings& settings) override { char_time_ns_ = settings.char_time_ns; }

    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }

    void describe(char* buf, std::size_t size) const override {
        int used = 0;
        if (cycle_limit_ != 0)
            used = std::snprintf(buf, size, "demo %u of %u s", static_cast<unsigned>(cycles_),
                                 static_cast<unsigned>(cycle_limit_));
        else
            used = std::snprintf(buf, size, "demo %u s", static_cast<unsigned>(cycles_));
        if (tx_dropped_ != 0 && static_cast<std::size_t>(used) < size)
            std::snprintf(buf + used, size - static_cast<std::size_t>(used), ", %llu byte%s not sent",
                          static_cast<unsigned long long>(tx_dropped_), tx_dropped_ == 1 ? "" : "s");
    }

private:
    // The next second's sentences; false once the limit is reached.
    bool start_cycle() {
        if (cycle_limit_ != 0 && cycles_ >= cycle_limit_) return false;
        len_ = demo_next_cycle(receiver_, cycle_, sizeof cycle_);
        pos_ = 0;
        ++cycles_;
        return len_ > 0;
    }

    // Lends the next `n` bytes of the cycle to the machine.
    int hand_over(const std::uint8_t*& data, std::size_t n) {
        data = reinterpret_cast<const std::uint8_t*>(cycle_) + pos_;
        pos_ += n;
        return static_cast<int>(n);
    }

    demo_receiver receiver_{};
    char cycle_[DEMO_CYCLE_CAPACITY];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint32_t cycles_ = 0;   // cycles started
    std::uint32_t cycle_limit_;  // 0: no limit
    bool virtual_time_;
    std::uint64_t char_time_ns_ = 0;    // 0 until the UART's settings are known
    std::uint64_t next_byte_ns_ = 0;    // when the next byte of this cycle has been sent
    std::uint64_t cycle_start_ns_ = 0;  // when the next cycle starts
    std::uint64_t tx_dropped_ = 0;
};

}  // namespace

serial_line* demo_line_create(const char* argument, const line_config& config, std::string& error) {
    std::uint32_t limit = 0;
    if (*argument != '\0') {
        char* end = nullptr;
        errno = 0;
        const unsigned long seconds = std::strtoul(argument, &end, DECIMAL);
        if (*argument < '0' || *argument > '9' || *end != '\0' || errno != 0 || seconds == 0 || seconds > UINT32_MAX) {
            error = std::string("demo:") + argument + ": expected demo or demo:N with N seconds from 1 to " +
                    std::to_string(UINT32_MAX);
            return nullptr;
        }
        limit = static_cast<std::uint32_t>(seconds);
    }
    return new demo_line(limit, config.virtual_time);
}
