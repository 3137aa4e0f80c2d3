// The line a headless script drives: the bytes of its rx events, handed
// over in wakes of at most the per-wake limit, or all at once for a burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/clock.h"
#include "machine/line.h"

class script_line final : public serial_line {
public:
    // The next event's bytes; the previous ones have all been handed over.
    void feed(const std::uint8_t* data, std::size_t count, bool burst) {
        data_ = data;
        remaining_ = count;
        burst_ = burst;
    }
    // No event will follow.
    void finish() { finished_ = true; }
    bool empty() const { return remaining_ == 0; }

    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        std::size_t n = remaining_;
        if (!burst_ && n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        if (n > static_cast<std::size_t>(INT32_MAX)) n = static_cast<std::size_t>(INT32_MAX);
        data = data_;
        data_ += n;
        remaining_ -= n;
        return static_cast<int>(n);
    }
    std::uint64_t next_due(std::uint64_t now_ns) const override { return remaining_ ? now_ns : TIME_NEVER; }
    bool ended() const override { return finished_ && remaining_ == 0; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "script"); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t remaining_ = 0;
    bool burst_ = false;
    bool finished_ = false;
};
