// The dialect adapter's byte scan, a byte-stream transformer with fixed
// buffers: it classifies each sentence by its header, passes what changes
// nothing as it is, completes line ends, gives receivers' talkers the GP one
// with their checksums changed by the same difference, and gathers the GSV
// sentences of an epoch for the merge, putting the merged cycle out when the
// epoch ends and never in the middle of a sentence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/gsv_merge.h"
#include "nmea0183/nmea0183.h"

// "$", talker, type and the separator after it: "$GNRMC,".
constexpr std::size_t DIALECT_HEAD_LENGTH = 7;
// The longest GSV sentence gathered; a longer one goes on as sent.
constexpr std::size_t DIALECT_LINE_MAX = 255;
// The raw bytes of a GP-only cycle held until it is known to stay alone.
constexpr std::size_t DIALECT_HOLD_CAPACITY = 2048;
// What one input byte can release at most: a held cycle, a merged one, a
// gathered sentence that goes on as sent, and a header.
constexpr std::size_t DIALECT_STEP_OUTPUT_MAX =
    DIALECT_HOLD_CAPACITY + DIALECT_MESSAGES_MAX * DIALECT_MESSAGE_MAX + DIALECT_LINE_MAX + 2 * DIALECT_HEAD_LENGTH;
constexpr std::size_t DIALECT_OUT_CAPACITY = 2 * DIALECT_STEP_OUTPUT_MAX;
// Room for the summary's text.
constexpr std::size_t DIALECT_SUMMARY_SIZE = 96;
// The longest time field of an RMC or GGA that tells one epoch from the next.
constexpr std::size_t DIALECT_TIME_MAX = 12;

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
    bool holds_cycle() const { return merge_.cycles() > 0; }
    // True while every cycle gathered has all its messages.
    bool cycle_complete() const { return merge_.complete(); }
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
    static std::size_t read_fields(const std::uint8_t* line, std::size_t end, std::int32_t* values,
                                   dialect_field& last);
    void gather_held();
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
    gsv_merge merge_;
    // The time of the last RMC or GGA read, and of the one before the
    // gathered cycle began: a new time is a new epoch.
    std::uint8_t epoch_time_[DIALECT_TIME_MAX] = {};
    std::size_t epoch_length_ = 0;
    std::uint8_t cycle_epoch_[DIALECT_TIME_MAX] = {};
    std::size_t cycle_epoch_length_ = 0;

    std::uint8_t out_[DIALECT_OUT_CAPACITY] = {};
    std::size_t out_begin_ = 0;
    std::size_t out_end_ = 0;

    std::uint16_t talkers_changed_ = 0;  // bit per talker table entry
    int cycles_in_last_merge_ = 0;
    bool line_ends_completed_ = false;
    std::uint32_t generation_ = 0;
};
