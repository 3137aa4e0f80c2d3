// The receiver line's dialect adapter. Between what an attachment receives
// and what the UART is given, it does what an NMEA multiplexer does on the
// wire, so that a modern receiver reaches the program in the GP dialect:
//
//  - a line feed that does not follow a carriage return gets one before it;
//  - the sentences of a receiver's other talkers (GN, GL, GA, GB, BD, GQ,
//    QZ, GI) whose type the program knows get the GP talker, their checksum
//    changed by the same difference, so that a good one stays good and a
//    wrong one stays wrong;
//  - the satellites-in-view cycles of one epoch (every talker, every signal)
//    become one GP cycle of at most 16 satellites in at most four messages,
//    the strongest kept, listed in the order of their numbers. The cycle
//    goes out when the epoch ends: at the next sentence of a known type once
//    every cycle is whole, at the next epoch's RMC or GGA time when one
//    never is, or when the line goes quiet; never in the middle of a
//    sentence, so that what the UART gets is whole sentences.
//
// A stream that is GP already, with CR LF endings and one GSV cycle an
// epoch, passes byte for byte. dialect_adapter is the byte-stream
// transformer, with fixed buffers; dialect_line wraps a line with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/line.h"
#include "nmea0183/nmea0183.h"

// "$", talker, type and the separator after it: "$GNRMC,".
constexpr std::size_t DIALECT_HEAD_LENGTH = 7;
// The longest GSV sentence gathered; a longer one goes on as sent.
constexpr std::size_t DIALECT_LINE_MAX = 255;
// The raw bytes of a GP-only cycle held until it is known to stay alone.
constexpr std::size_t DIALECT_HOLD_CAPACITY = 2048;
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
// What one input byte can release at most: a held cycle, a merged one, a
// gathered sentence that goes on as sent, and a header.
constexpr std::size_t DIALECT_STEP_OUTPUT_MAX =
    DIALECT_HOLD_CAPACITY + DIALECT_MESSAGES_MAX * DIALECT_MESSAGE_MAX + DIALECT_LINE_MAX + 2 * DIALECT_HEAD_LENGTH;
constexpr std::size_t DIALECT_OUT_CAPACITY = 2 * DIALECT_STEP_OUTPUT_MAX;
// Room for the summary's text.
constexpr std::size_t DIALECT_SUMMARY_SIZE = 96;
// The gathered cycle goes out after this much quiet on the line.
constexpr std::uint64_t DIALECT_QUIET_NS = 100'000'000;
// The longest time field of an RMC or GGA that tells one epoch from the next.
constexpr std::size_t DIALECT_TIME_MAX = 12;

// One field of a sentence: where it starts in the line and how long it is.
struct dialect_field {
    std::size_t start;
    std::size_t length;
};

// Bytes from the receiver in, adapted bytes out.
class dialect_adapter {
public:
    // Takes bytes while the output has room for what one of them can
    // release; returns how many it took.
    std::size_t feed(const std::uint8_t* data, std::size_t count);
    // How many of the bytes at `data` pass as they are, from the start up
    // to the first one the adapter must look at on its own; the adapter
    // takes them as though fed, but puts nothing in its output: they go on
    // from where they are. 0 when the first byte must go through feed().
    std::size_t pass(const std::uint8_t* data, std::size_t count);
    // The line has been quiet: the gathered cycle goes out now, or as soon
    // as the sentence being passed on has ended (its line feed, or the "$"
    // of the next one), never in the middle of it.
    void quiet();
    // Everything held out as it stands (the line has ended).
    void flush_all();
    // True while a GSV cycle waits for the end of its epoch.
    bool holds_cycle() const { return cycle_count_ > 0; }
    // True while every cycle gathered has all its messages.
    bool cycle_complete() const;
    // True while the gathered cycle waits for the end of a sentence.
    bool flush_waits() const { return flush_due_; }
    // True while any byte taken is not yet in the output.
    bool holds_anything() const { return holds_cycle() || state_ != scan::between; }

    // The adapted bytes not yet consumed.
    const std::uint8_t* output() const { return out_ + out_begin_; }
    std::size_t output_size() const { return out_end_ - out_begin_; }
    void consume(std::size_t count);

    // "GN, GL -> GP; 2 GSV cycles merged; LF -> CR LF", or "" while the
    // adapter has changed nothing.
    void summary(char* buf, std::size_t size) const;
    // Changes when the summary's words change (a new talker, the first
    // merge, the first line end completed); counts moving on are not one.
    std::uint32_t generation() const { return generation_; }

private:
    enum class scan : std::uint8_t {
        between,   // outside a sentence, or in one that passes as it is
        header,    // after "$", the header gathered into head_
        stream,    // in a sentence whose talker is being changed
        checksum,  // after its "*", the digits gathered into digits_
        gsv,       // in a GSV sentence, gathered into line_
        timed,     // an RMC or GGA up to the end of its time, into line_
    };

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

    std::size_t passing_run(const std::uint8_t* data, std::size_t count) const;
    bool stop_passes(const std::uint8_t* data, std::size_t stop, std::size_t count) const;
    std::size_t bulk(const std::uint8_t* data, std::size_t count);
    void dispatch(std::uint8_t b);
    void between_byte(std::uint8_t b);
    void header_byte(std::uint8_t b);
    void stream_byte(std::uint8_t b);
    void checksum_byte(std::uint8_t b);
    void gsv_byte(std::uint8_t b);
    void timed_byte(std::uint8_t b);

    void classify_header();
    void sentence_begins(bool known);
    void begin_rewrite(const std::uint8_t* head, int talker);
    void end_gsv();
    void end_timed();
    void flush_cycle();
    void divert_gsv();
    bool gather_gsv();
    static std::size_t split_fields(const std::uint8_t* line, std::size_t end, dialect_field* fields);
    static std::size_t outline_fields(const std::uint8_t* line, std::size_t end, dialect_field* fields);
    void gather_held();
    void gather_satellites(const std::uint8_t* line, std::size_t length, std::size_t end, const dialect_field* fields,
                           std::size_t field_count, int talker);
    void add_satellite(const satellite& s);
    void emit_merged();
    void note_talker(int talker);

    void put(std::uint8_t b) {
        out_[out_end_++] = b;
        note_output(b);
    }
    void put_bytes(const std::uint8_t* data, std::size_t count);
    // Whether a sentence is partly out, after `b` went out.
    void note_output(std::uint8_t b) {
        if (b == static_cast<std::uint8_t>(nmea0183::START)) sentence_open_ = true;
        if (b == static_cast<std::uint8_t>(nmea0183::LF)) sentence_open_ = false;
    }
    void put_sentence_start(const std::uint8_t* data, std::size_t count);
    void put_line_end(std::uint8_t b);
    void hold_line_end(std::uint8_t b);
    std::size_t room() const { return DIALECT_OUT_CAPACITY - out_end_; }

    scan state_ = scan::between;
    bool previous_cr_ = false;  // the last byte taken was a carriage return
    // A sentence is partly out: its "$" went out, its line feed not yet, and
    // no "$" has been taken since.
    bool sentence_open_ = false;
    bool flush_due_ = false;  // the line went quiet inside a sentence
    bool after_gsv_ = false;  // only line ends since a gathered GSV

    std::uint8_t head_[DIALECT_HEAD_LENGTH] = {};
    std::size_t head_length_ = 0;
    std::uint8_t delta_ = 0;  // what the talker change does to the checksum
    std::uint8_t digits_[2] = {};
    std::size_t digit_count_ = 0;

    std::uint8_t line_[DIALECT_LINE_MAX] = {};
    std::size_t line_length_ = 0;
    int line_talker_ = 0;

    // The epoch's gathering.
    bool raw_ = false;  // one GP cycle so far: it goes out as it came, from hold_
    std::uint8_t hold_[DIALECT_HOLD_CAPACITY] = {};
    std::size_t hold_length_ = 0;
    cycle_key cycles_[DIALECT_CYCLES_MAX] = {};
    int cycle_count_ = 0;
    satellite satellites_[DIALECT_SATELLITES_MAX] = {};
    int satellite_count_ = 0;
    // The time of the last RMC or GGA read, and of the one before the
    // gathered cycle began: a new time is a new epoch.
    std::uint8_t epoch_time_[DIALECT_TIME_MAX] = {};
    std::size_t epoch_length_ = 0;
    std::uint8_t cycle_epoch_[DIALECT_TIME_MAX] = {};
    std::size_t cycle_epoch_length_ = 0;
    std::uint8_t damage_ = 0;  // the first wrong checksum's difference
    bool unchecked_ = false;   // a message came without a checksum

    std::uint8_t out_[DIALECT_OUT_CAPACITY] = {};
    std::size_t out_begin_ = 0;
    std::size_t out_end_ = 0;

    std::uint16_t talkers_changed_ = 0;  // bit per talker table entry
    int cycles_in_last_merge_ = 0;
    bool line_ends_completed_ = false;
    std::uint32_t generation_ = 0;
};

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
    void settings_changed(const line_settings& settings) override { inner_->settings_changed(settings); }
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

    serial_line* inner_;
    dialect_adapter adapter_;
    // What the inner line gave and the adapter has not yet taken: still in
    // the inner line's buffer, which stays valid until it is asked again.
    const std::uint8_t* waiting_ = nullptr;
    std::size_t waiting_count_ = 0;
    std::size_t lent_ = 0;            // adapter output handed over by the last receive()
    std::uint64_t last_byte_ns_ = 0;  // when the inner line last gave bytes
    std::uint32_t noticed_generation_ = 0;
    void (*notice_)(int, const char*) = nullptr;
    int port_ = 0;
};
