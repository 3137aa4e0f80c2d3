// The satellites-in-view cycles of one epoch merged into one GP cycle: the
// satellites of every talker's and every signal's GSV sentences in, the
// strongest 16 out in at most four GP messages, listed in the order of their
// numbers. No line, no clock, no I/O: the scan says which sentence belongs to
// the epoch and when the epoch ends.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "nmea0183/nmea0183.h"

// Distinct satellites and (talker, signal) cycles gathered in one epoch;
// more satellites than this keep the strongest.
constexpr int DIALECT_SATELLITES_MAX = 64;
constexpr int DIALECT_CYCLES_MAX = 16;
// The merged cycle: the sentence log puts GSV message k on row k + 6, and a
// fifth message would land on the RMC's row.
constexpr int DIALECT_MESSAGES_MAX = 4;
constexpr int DIALECT_SATELLITES_PER_MESSAGE = 4;
constexpr int DIALECT_SATELLITES_SENT = DIALECT_MESSAGES_MAX * DIALECT_SATELLITES_PER_MESSAGE;
// A merged message: "$GPGSV,4,4,16" and four satellites of at most four
// fields of at most 11 characters each, "*HH", CR LF.
constexpr std::size_t DIALECT_MESSAGE_MAX = 16 + DIALECT_SATELLITES_PER_MESSAGE * 4 * 12 + 5;

// One field of a sentence: where it starts in the line and how long it is.
struct dialect_field {
    std::size_t start;
    std::size_t length;
};

// The epoch's gathering: its cycles, its satellites and what their
// checksums said.
class gsv_merge {
public:
    static constexpr std::int32_t NO_VALUE = INT32_MIN;  // an empty or unreadable field
    // Field values beyond this are cut to it: they are garbage, and the
    // merged message keeps its size.
    static constexpr std::int32_t FIELD_VALUE_MAX = 99'999;
    static constexpr int NO_SIGNAL = -1;
    // Total, message number and satellites in view come before the satellites.
    static constexpr std::size_t HEADER_FIELDS = 3;
    static constexpr std::size_t FIELDS_PER_SATELLITE = 4;

    // The decimal value of a field (a leading minus allowed), NO_VALUE when
    // it is empty or not a number.
    static std::int32_t field_value(const std::uint8_t* line, dialect_field f);
    // The signal id of NMEA 4.10, one hex digit, or NO_SIGNAL.
    static int signal_value(const std::uint8_t* line, dialect_field f) {
        if (f.length != 1) return NO_SIGNAL;
        const int v = nmea0183::hex_digit_value(static_cast<char>(line[f.start]));
        return v < 0 ? NO_SIGNAL : v;
    }

    // How many (talker, signal) cycles the epoch has, and the talker (an
    // index in the receivers' talker table) of cycle `i`.
    int cycles() const { return cycle_count_; }
    int cycle_talker(int i) const { return cycles_[i].talker; }
    // True while every cycle gathered has all its messages.
    bool complete() const {
        for (int i = 0; i < cycle_count_; ++i)
            if (cycles_[i].last < cycles_[i].total) return false;
        return true;
    }
    // The cycle of `talker` that message `number` continues, or -1.
    int continued(int talker, std::int32_t number) const {
        for (int i = 0; i < cycle_count_; ++i)
            if (number > 1 && cycles_[i].talker == talker && cycles_[i].last == number - 1 &&
                cycles_[i].last < cycles_[i].total)
                return i;
        return -1;
    }
    // True when `talker` and `signal` have a cycle already: one that starts
    // again is a new epoch.
    bool repeats(int talker, int signal) const {
        for (int i = 0; i < cycle_count_; ++i)
            if (cycles_[i].talker == talker && cycles_[i].signal == signal) return true;
        return false;
    }
    // A new cycle of `talker` and `signal`; -1 when the epoch has no room.
    int add_cycle(int talker, int signal) {
        if (cycle_count_ == DIALECT_CYCLES_MAX) return -1;
        cycles_[cycle_count_] = cycle_key{static_cast<std::int8_t>(talker), static_cast<std::int16_t>(signal), 0, 0};
        return cycle_count_++;
    }
    // Message `number` of `total` of cycle `key` has been gathered.
    void advance(int key, std::int32_t number, std::int32_t total) {
        cycles_[key].last = number;
        cycles_[key].total = total;
    }
    // A new epoch's gathering begins: no satellites, no checksum seen.
    void begin() {
        forget_satellites();
        damage_ = 0;
        unchecked_ = false;
    }
    // A gathered sentence's checksum and satellites into the gathering:
    // `values` are its `field_count` fields after the header, as
    // field_value() reads them.
    void gather(const std::uint8_t* line, std::size_t length, std::size_t end, const std::int32_t* values,
                std::size_t field_count, int talker);
    // The merged messages into `out`, which has room for DIALECT_MESSAGES_MAX
    // of DIALECT_MESSAGE_MAX bytes; returns how many bytes they are.
    std::size_t emit(std::uint8_t* out) const;
    // The epoch has gone out: no cycles, no satellites.
    void clear() {
        cycle_count_ = 0;
        forget_satellites();
    }

private:
    struct cycle_key {
        std::int8_t talker;   // index in the talker table
        std::int16_t signal;  // NMEA 4.10 signal id, or -1 when absent
        std::int32_t last;    // the last message number gathered
        std::int32_t total;
    };

    struct satellite {
        std::int32_t number;  // in the merged numbering
        std::int32_t elevation;
        std::int32_t azimuth;
        std::int32_t snr;
    };

    void add_satellite(const satellite& s);
    // The slot of satellite `number` in the table, or -1.
    int slot_of(std::int32_t number) const;
    // No satellites, and none in the slot map.
    void forget_satellites() {
        for (int i = 0; i < satellite_count_; ++i) unmap(satellites_[i].number);
        satellite_count_ = 0;
    }
    static bool mapped(std::int32_t number) { return number >= 0 && number < SLOT_MAP_SIZE; }
    void unmap(std::int32_t number) {
        if (mapped(number)) slot_map_[static_cast<std::size_t>(number)] = NO_SLOT;
    }

    // Every merged number in use (three digits at most) has its table slot
    // here, so that each satellite of a sentence finds its own at once;
    // garbage numbers beyond are looked for in the table.
    static constexpr int SLOT_MAP_SIZE = 1000;
    static constexpr std::int8_t NO_SLOT = -1;
    static_assert(DIALECT_SATELLITES_MAX <= INT8_MAX);

    cycle_key cycles_[DIALECT_CYCLES_MAX] = {};
    int cycle_count_ = 0;
    satellite satellites_[DIALECT_SATELLITES_MAX] = {};
    int satellite_count_ = 0;
    std::array<std::int8_t, SLOT_MAP_SIZE> slot_map_ = [] {
        std::array<std::int8_t, SLOT_MAP_SIZE> map{};
        map.fill(NO_SLOT);
        return map;
    }();
    std::uint8_t damage_ = 0;  // the first wrong checksum's difference
    bool unchecked_ = false;   // a message came without a checksum
};
