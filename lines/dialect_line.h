// The line wrapper of the dialect adapter: a line whose received bytes go
// through the byte scan, and which hands the gathered cycle over when the
// line goes quiet or ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/dialect_scan.h"
#include "machine/line.h"

// The gathered cycle goes out after this much quiet on the line, counted
// from when the port's line would have carried the bytes taken: a receiver
// whose sentences come a datagram at a time (UDP, gpsd) pauses between them
// as long as a sentence takes on the line, and its epoch goes on.
constexpr std::uint64_t DIALECT_QUIET_NS = 100'000'000;
// Bytes taken faster than the port carries them count ahead of the time
// they came by this much at most.
constexpr std::uint64_t DIALECT_CARRIED_AHEAD_NS = 1'000'000'000;

// A line whose received bytes go through the adapter; everything else is
// the wrapped line's.
class dialect_line final : public serial_line {
public:
    explicit dialect_line(serial_line* inner) : inner_(inner) {}

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override;
    std::uint64_t next_due(std::uint64_t now_ns) const override;
    std::uint64_t batch_due(std::uint64_t now_ns) const override;
    bool ended() const override;
    void transmit(std::uint8_t byte) override { inner_->transmit(byte); }
    void settings_changed(const line_settings& settings) override {
        char_ns_ = settings.char_time_ns;
        inner_->settings_changed(settings);
    }
    std::uint8_t modem_status() const override { return inner_->modem_status(); }
    void describe(char* buf, std::size_t size) const override { inner_->describe(buf, size); }

    const serial_line* inner() const { return inner_; }
    // What the adapter has changed, as dialect_adapter::summary.
    void summary(char* buf, std::size_t size) const { adapter_.summary(buf, size); }
    // `notice` is told the summary whenever its words change.
    void on_change(void (*notice)(int port, const char* summary), int port) {
        notice_ = notice;
        port_ = port;
    }

private:
    std::uint64_t due_after(std::uint64_t now_ns, std::uint64_t inner_due) const;
    // True when the gathered cycle may go: the line has been quiet, or a
    // paced line whose cycle is whole will be, its next byte not being due
    // within the quiet time.
    bool quiet_at(std::uint64_t now_ns) const;
    // Tells `notice` the summary when its words have changed.
    void tell_change();
    // When the quiet time starts: the last bytes' arrival, or later while
    // the port's line would still be carrying them.
    std::uint64_t quiet_from() const { return carried_ns_ > last_byte_ns_ ? carried_ns_ : last_byte_ns_; }

    serial_line* inner_;
    dialect_adapter adapter_;
    // What the inner line gave and the adapter has not yet taken: still in
    // the inner line's buffer, which stays valid until it is asked again.
    const std::uint8_t* waiting_ = nullptr;
    std::size_t waiting_count_ = 0;
    std::size_t lent_ = 0;            // adapter output handed over by the last receive()
    std::uint64_t last_byte_ns_ = 0;  // when the inner line last gave bytes
    std::uint64_t carried_ns_ = 0;    // when the port's line would have carried them
    std::uint64_t char_ns_ = 0;       // the port's character time, 0 until known
    std::uint32_t noticed_generation_ = 0;
    void (*notice_)(int, const char*) = nullptr;
    int port_ = 0;
};
