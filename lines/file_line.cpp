// A capture file replayed onto the line as though a receiver sent it: in
// real time at the pace of the sentences' UTC times (the capture's own clock)
// or, with --pace=line, at the port's programmed speed; as fast as the machine
// takes it on virtual time or with --fast; again from the start with --loop.
// A real-time replay can be paused, stepped a sentence at a time, sped up or
// slowed down, and moved by seconds of capture time. The capture's notes
// (lines that begin with "#") are its keeper's, not the receiver's: they are
// not handed over, unless as sent. A capture reader (the report) reads every
// byte once as the replay reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lines/capture_clock.h"
#include "lines/file_line.h"
#include "lines/host_line.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr std::size_t FILE_BUFFER_SIZE = 64 * 1024;
constexpr std::uint64_t PERCENT = 100;
constexpr std::int64_t MS_PER_MINUTE = std::int64_t{nmea0183::MS_PER_SECOND} * nmea0183::SECONDS_PER_MINUTE;
constexpr std::int64_t MS_PER_HOUR = MS_PER_MINUTE * nmea0183::MINUTES_PER_HOUR;
constexpr std::uint8_t SENTENCE_END = '\n';
constexpr std::size_t POSITION_SIZE = 48;

// Where a replay stands in the capture's notes.
enum class in_note : std::uint8_t {
    no,
    body,      // after the "#", up to the line end
    after_cr,  // the note ended with a CR: a LF after it is the note's too
};

// How a replay's bytes are timed.
enum class pace : std::uint8_t {
    none,     // as fast as the machine takes them (--fast, virtual time)
    line,     // at the port's programmed speed (--pace=line)
    capture,  // by the capture's own clock
};

class file_line final : public serial_line, public replay_control {
public:
    file_line(int fd, const char* label, const line_config& config, std::uint64_t size)
        : fd_(fd), label_(label), clocked_(!config.virtual_time), pace_(config.virtual_time || config.fast ? pace::none
                                                                        : config.pace_line                 ? pace::line
                                                                                           : pace::capture),
          loop_(config.loop), pass_notes_(config.as_sent), size_(size) {}
    ~file_line() override {
        ::close(fd_);
        if (in_use_ != nullptr) *in_use_ = false;
    }
    bool* in_use_ = nullptr;
    file_line(const file_line&) = delete;
    file_line& operator=(const file_line&) = delete;

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override {
        fill();
        if (!pass_notes_) skip_notes();
        if (rebase_line_) {
            base_ns_ = now_ns;
            base_taken_ = taken_;
            rebase_line_ = false;
        }
        std::size_t n = ready_end() - pos_;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        if (!pass_notes_) n = up_to_note(n);
        if (paused_)
            n = stepping_ ? step_count(n) : 0;
        else if (pace_ == pace::line)
            n = std::min<std::size_t>(n, allowed_by(now_ns));
        else if (pace_ == pace::capture)
            n = due_count(now_ns, n);
        // Off the capture's pace the clock still follows the position.
        if (clocked_ && n > 0 && (paused_ || pace_ != pace::capture))
            (void)clock_.due_ns(next_offset() + n - 1, now_ns);
        data = buffer_ + pos_;
        pos_ += n;
        taken_ += n;
        if (n > 0) line_start_ = nmea0183::is_line_end(buffer_[pos_ - 1]);
        // The last ready bytes handed over: the next block is read now, while
        // they stay in place, so that the line knows when its next byte is
        // due and the halt sleeps until then instead of looking again at once.
        if (pace_ == pace::capture && n > 0 && pos_ == ready_end() && !at_end_) {
            fill(n);
            data = buffer_ + pos_ - n;
        }
        if (pace_ == pace::capture && !paused_ && !have_due_ && pos_ < ready_end() && clock_.byte_ns() != 0) {
            due_ns_ = clock_.due_ns(next_offset(), now_ns);
            have_due_ = true;
        }
        return static_cast<int>(n);
    }

    std::uint64_t next_due(std::uint64_t now_ns) const override {
        if (ended()) return TIME_NEVER;
        if (paused_) return stepping_ ? now_ns : TIME_NEVER;
        if (pace_ == pace::none || rebase_line_) return now_ns;
        if (clock_.byte_ns() == 0) return TIME_NEVER;
        if (pace_ == pace::capture) return have_due_ ? due_ns_ : now_ns;
        if (taken_ < base_taken_) return now_ns;
        return base_ns_ + (taken_ + 1 - base_taken_) * clock_.byte_ns();
    }

    // A sentence's bytes go out back to back: the halt sleeps until the whole
    // of the next one is due and takes it in one wake.
    std::uint64_t batch_due(std::uint64_t now_ns) const override {
        const std::uint64_t next = next_due(now_ns);
        if (next == TIME_NEVER || paused_ || pace_ == pace::none || rebase_line_) return next;
        if (pace_ == pace::capture) return have_due_ ? next + bytes_to_sentence_end() * clock_.step_ns() : next;
        return taken_ < base_taken_ ? next : next + bytes_to_sentence_end() * clock_.byte_ns();
    }

    bool ended() const override { return at_end_ && pos_ == len_; }

    void transmit(std::uint8_t) override {}

    // A new speed applies from now on; what was due at the old one stays due.
    void settings_changed(const line_settings& settings) override {
        if (settings.char_time_ns == line_char_ns_) return;
        // What was sent by now at the old pace, before the clock takes the new one.
        const std::uint64_t old_char_ns = clock_.byte_ns();
        const std::uint64_t now_ns = settings.changed_ns;
        if (old_char_ns != 0 && now_ns >= base_ns_) {
            base_taken_ = base_taken_ + (now_ns - base_ns_) / old_char_ns;
            if (base_taken_ < taken_) base_taken_ = taken_;
        }
        base_ns_ = now_ns;
        line_char_ns_ = settings.char_time_ns;
        clock_.set_pace(line_char_ns_, speed_num_, speed_den_);
        have_due_ = false;
    }

    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }

    // "file:track.log 41% 12:34:56 x4": the share replayed, and on a real-time
    // replay the capture's time and the speed (or that it is paused).
    void describe(char* buf, std::size_t size) const override {
        char where[POSITION_SIZE];
        position(where, sizeof where);
        std::snprintf(buf, size, "%s%s%s", label_.c_str(), where[0] != '\0' ? " " : "", where);
    }

    void position(char* buf, std::size_t size) const override {
        int used = 0;
        if (size_ != 0)
            used = std::snprintf(buf, size, "%llu%%", static_cast<unsigned long long>(next_offset() * PERCENT / size_));
        else if (size > 0)
            buf[0] = '\0';
        if (!clocked_ || used < 0 || static_cast<std::size_t>(used) >= size) return;
        const char* gap = used > 0 ? " " : "";
        const std::int64_t ms = clock_.current_ms_of_day();
        if (ms >= 0)
            used += std::snprintf(buf + used, size - static_cast<std::size_t>(used), "%s%02d:%02d:%02d", gap,
                                  static_cast<int>(ms / MS_PER_HOUR),
                                  static_cast<int>(ms / MS_PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
                                  static_cast<int>(ms / nmea0183::MS_PER_SECOND % nmea0183::SECONDS_PER_MINUTE));
        if (used < 0 || static_cast<std::size_t>(used) >= size) return;
        gap = used > 0 ? " " : "";
        char* rest = buf + used;
        const std::size_t room = size - static_cast<std::size_t>(used);
        if (paused_)
            std::snprintf(rest, room, "%spaused", gap);
        else if (pace_ != pace::none && speed_den_ == 1)
            std::snprintf(rest, room, "%sx%u", gap, speed_num_);
        else if (pace_ != pace::none)
            std::snprintf(rest, room, "%sx%u/%u", gap, speed_num_, speed_den_);
    }

    unsigned moves() const override { return moves_; }
    bool faster() const override { return !paused_ && speed_num_ > speed_den_; }

    // True on a replay in real time, which the keys can steer.
    bool real_time() const { return clocked_; }

    // ---- replay_control
    void pause(bool paused) override {
        ++moves_;
        paused_ = paused;
        stepping_ = false;
        if (paused) return;
        clock_.rebase();
        have_due_ = false;
        rebase_line_ = true;
    }

    void step() override {
        if (!paused_) return;
        ++moves_;
        stepping_ = true;
        step_begun_ = false;
    }

    void set_speed(unsigned numerator, unsigned denominator) override {
        ++moves_;
        speed_num_ = numerator == 0 ? 1 : numerator;
        speed_den_ = denominator == 0 ? 1 : denominator;
        clock_.set_pace(line_char_ns_, speed_num_, speed_den_);
        have_due_ = false;
        rebase_line_ = true;
    }

    void seek(int seconds) override { seek_to_second(clock_.current_second() + seconds); }

    void to_start() override { seek_to_second(-1); }

    // Has `reader` read the capture from here on.
    void read_by(capture_reader& reader) { reader_ = &reader; }

private:
    // The file offset of the next byte to hand over.
    std::uint64_t next_offset() const { return offset_ - (len_ - pos_); }

    // The end of the bytes that may be handed over: on a real-time replay,
    // those whose capture second is known (a sentence too long to carry a
    // time is known at once).
    std::size_t ready_end() const {
        if (!clocked_) return len_;
        const std::uint64_t unsettled = clock_.fed_end() - clock_.settled_end();
        if (unsettled > capture_clock::SENTENCE_SIZE || unsettled > len_) return len_;
        return len_ - static_cast<std::size_t>(unsettled);
    }

    // The ready bytes after the next one up to the end of its sentence (its
    // line feed); 0 when the end is not among them.
    std::size_t bytes_to_sentence_end() const {
        const std::size_t end = ready_end();
        if (pos_ >= end) return 0;
        const auto* feed = static_cast<const std::uint8_t*>(std::memchr(buffer_ + pos_, SENTENCE_END, end - pos_));
        return feed == nullptr ? 0 : static_cast<std::size_t>(feed - (buffer_ + pos_));
    }

    // The bytes of the next batch that are due by `now_ns` on the capture's
    // clock, each asked for once: the one asked for ahead, then a run.
    std::size_t due_count(std::uint64_t now_ns, std::size_t n) {
        if (clock_.byte_ns() == 0 || n == 0) return 0;
        std::size_t k = 0;
        if (have_due_) {
            if (due_ns_ > now_ns) return 0;
            have_due_ = false;
            k = 1;
        }
        if (k == n) return k;
        capture_clock::due_after after{};
        k += clock_.due_run(next_offset() + k, n - k, now_ns, after);
        have_due_ = after.asked;
        if (after.asked) due_ns_ = after.due_ns;
        return k;
    }

    // The bytes of a step among the next `n`: up to the start of the
    // sentence after the one the step began in.
    std::size_t step_count(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t byte = buffer_[pos_ + k];
            if ((byte == nmea0183::START || byte == nmea0183::ENCAPSULATED_START) && step_begun_) {
                stepping_ = false;
                return k;
            }
            step_begun_ = true;
        }
        if (at_end_ && pos_ + n == len_) stepping_ = false;
        return n;
    }

    // The bytes the receiver has sent by `now_ns` and not yet handed over.
    // A receiver that the machine could not keep up with does not wait: at
    // most one second's worth is kept back, the rest is passed over in time.
    std::uint64_t allowed_by(std::uint64_t now_ns) {
        if (clock_.byte_ns() == 0 || now_ns < base_ns_) return 0;
        const std::uint64_t sent = base_taken_ + (now_ns - base_ns_) / clock_.byte_ns();
        if (sent <= taken_) return 0;
        const std::uint64_t backlog_cap = NS_PER_SECOND / clock_.byte_ns() + 1;
        if (sent - taken_ > backlog_cap) {
            base_taken_ = taken_ + backlog_cap;
            base_ns_ = now_ns;
            return backlog_cap;
        }
        return sent - taken_;
    }

    // Bytes ready at pos_ when the file has more: once the ready ones are
    // handed over, what is left of the buffer (a sentence whose second is
    // not known yet) moves to its start and the next block follows it. The
    // `keep` bytes before pos_ (just handed over) move with it.
    void fill(std::size_t keep = 0) {
        if (pos_ < ready_end() || at_end_) return;
        std::memmove(buffer_, buffer_ + pos_ - keep, len_ - pos_ + keep);
        len_ -= pos_ - keep;
        pos_ = keep;
        while (!at_end_) {
            const ssize_t r = read_capture(buffer_ + len_, sizeof buffer_ - len_);
            if (r > 0) {
                if (clocked_) clock_.feed(buffer_ + len_, static_cast<std::size_t>(r));
                len_ += static_cast<std::size_t>(r);
                offset_ += static_cast<std::uint64_t>(r);
                read_since_rewind_ = true;
                // The whole file as opened, ending at a line end: the clock
                // knows where its last second ends before its bytes are paced.
                if (clocked_ && size_ > 0 && offset_ >= size_ && nmea0183::is_line_end(buffer_[len_ - 1]))
                    clock_.finish();
                return;
            }
            if (r < 0 && errno == EINTR) continue;
            // At the end the last sentence is complete; its bytes go first.
            if (clocked_) clock_.finish();
            if (len_ > pos_) return;
            // A loop starts again unless the file gave nothing since the last
            // start; a read error ends the capture.
            if (r == 0 && loop_ && read_since_rewind_ && seek_capture(0)) {
                read_since_rewind_ = false;
                offset_ = 0;
                clock_.reset();
                line_start_ = true;
                note_ = in_note::no;
                continue;
            }
            at_end_ = true;
        }
    }

    // Reads on from `second` onwards without handing the bytes over, as far as
    // the clock needs to know where that second begins, and continues there.
    void seek_to_second(std::int64_t second) {
        if (!clocked_) return;
        ++moves_;
        capture_clock::mark target{};
        while (!clock_.seek_target(second, target)) {
            const ssize_t r = read_capture(buffer_, sizeof buffer_);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                clock_.finish();
                continue;
            }
            clock_.feed(buffer_, static_cast<std::size_t>(r));
        }
        if (!seek_capture(target.offset)) return;
        clock_.seek_to(target);
        offset_ = target.offset;
        pos_ = 0;
        len_ = 0;
        at_end_ = false;
        have_due_ = false;
        stepping_ = false;
        rebase_line_ = true;
        // A second begins at a sentence's start character.
        line_start_ = target.offset == 0;
        note_ = in_note::no;
    }

    // One read of the capture where the descriptor stands; what the capture
    // reader has not had of it goes to the reader.
    ssize_t read_capture(std::uint8_t* into, std::size_t size) {
        const ssize_t r = ::read(fd_, into, size);
        if (r > 0) {
            const std::uint64_t end = file_pos_ + static_cast<std::uint64_t>(r);
            if (reader_ != nullptr && end > read_end_) {
                const std::uint64_t fresh = end - std::max(read_end_, file_pos_);
                reader_->read(into + (static_cast<std::uint64_t>(r) - fresh), static_cast<std::size_t>(fresh));
            }
            read_end_ = std::max(read_end_, end);
            file_pos_ = end;
        }
        // At the end of the file, or with as many bytes as it had when opened.
        const bool whole = (r == 0 && file_pos_ >= read_end_) || (r > 0 && size_ > 0 && read_end_ >= size_);
        if (whole && reader_ != nullptr && !read_to_end_) {
            read_to_end_ = true;
            reader_->read_to_end();
        }
        return r;
    }

    // The descriptor to `offset` of the capture; false when it cannot go.
    bool seek_capture(std::uint64_t offset) {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
        file_pos_ = offset;
        return true;
    }

    // Passes over the notes at pos_, line ends and all, reading on for one
    // that goes beyond the ready bytes.
    void skip_notes() {
        for (;;) {
            const std::size_t end = ready_end();
            while (pos_ < end) {
                if (note_ == in_note::after_cr) {
                    note_ = in_note::no;
                    if (buffer_[pos_] == nmea0183::LF) ++pos_;
                    continue;
                }
                if (note_ == in_note::body) {
                    std::size_t k = pos_;
                    while (k < end && !nmea0183::is_line_end(buffer_[k])) ++k;
                    if (k == end) {
                        pos_ = end;
                        break;
                    }
                    note_ = buffer_[k] == nmea0183::CR ? in_note::after_cr : in_note::no;
                    pos_ = k + 1;
                    line_start_ = true;
                    continue;
                }
                if (!line_start_ || buffer_[pos_] != nmea0183::NOTE_MARK) return;
                note_ = in_note::body;
                ++pos_;
            }
            if (note_ == in_note::no || at_end_) return;
            fill();
            if (pos_ == ready_end()) return;
        }
    }

    // How many of the `n` bytes at pos_ come before a note; the one at pos_
    // begins none (skip_notes has passed over it).
    std::size_t up_to_note(std::size_t n) const {
        const std::uint8_t* from = buffer_ + pos_;
        for (std::size_t k = 1; k < n;) {
            const void* mark = std::memchr(from + k, nmea0183::NOTE_MARK, n - k);
            if (mark == nullptr) return n;
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - from);
            if (nmea0183::is_line_end(from[at - 1])) return at;
            k = at + 1;
        }
        return n;
    }

    int fd_;
    std::string label_;  // "file:PATH", or what else the capture is
    bool clocked_;       // a real-time replay: the capture's clock follows it
    pace pace_;
    bool loop_;
    bool pass_notes_;  // as sent: the notes are handed over too
    std::uint64_t size_;
    std::uint8_t buffer_[FILE_BUFFER_SIZE];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool at_end_ = false;
    bool read_since_rewind_ = false;
    std::uint64_t offset_ = 0;  // the file offset of the buffer's end
    std::uint64_t taken_ = 0;   // bytes handed over since boot
    // The capture's clock, and when the next byte is due by it.
    capture_clock clock_;
    std::uint64_t due_ns_ = 0;
    bool have_due_ = false;
    // The keys' state: paused, a step under way, the speed.
    bool paused_ = false;
    bool stepping_ = false;
    bool step_begun_ = false;
    unsigned speed_num_ = 1;
    unsigned speed_den_ = 1;
    unsigned moves_ = 0;
    // Line-rate pacing: by base_ns_ the receiver had sent base_taken_ bytes,
    // and it sends one more every clock_.byte_ns() (the line's character
    // time at the speed, 0 until the UART's settings are known); rebased at
    // the next byte after a pause, a seek or a new speed.
    std::uint64_t base_ns_ = 0;
    std::uint64_t base_taken_ = 0;
    std::uint64_t line_char_ns_ = 0;
    bool rebase_line_ = false;
    // The notes: whether the next byte to hand over begins a line, and
    // whether a note is being passed over.
    bool line_start_ = true;
    in_note note_ = in_note::no;
    // The capture reader, where the descriptor stands, the end of what the
    // reader has had, and whether it was told of the capture's end.
    capture_reader* reader_ = nullptr;
    std::uint64_t file_pos_ = 0;
    std::uint64_t read_end_ = 0;
    bool read_to_end_ = false;
};

// A FIFO, a character device or a socket named as a capture: a live source,
// read as it becomes readable and never waited on, to its end of file.
class live_file_line final : public host_line {
public:
    live_file_line(int fd, const char* path, bool pass_notes) : path_(path), pass_notes_(pass_notes) {
        read_only_ = true;
        attached_ = attach_fd(fd, false);
    }
    // False when the event loop had no room to watch the descriptor.
    bool attached() const { return attached_; }

    bool ended() const override { return ended_ && rx_drained(); }
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override {
        std::size_t used = 0;
        if (!ended_)
            used = static_cast<std::size_t>(std::snprintf(buf, size, "file:%s", path_.c_str()));
        else if (last_errno_ != 0)
            used = static_cast<std::size_t>(
                std::snprintf(buf, size, "file:%s: %s", path_.c_str(), std::strerror(last_errno_)));
        else
            used = static_cast<std::size_t>(std::snprintf(buf, size, "file:%s (ended)", path_.c_str()));
        describe_losses(buf, size, used);
    }
    void on_readable() override {
        if (read_stream() == read_outcome::open) return;
        ended_ = true;
        if (reader_ != nullptr && last_errno_ == 0) reader_->read_to_end();
        detach_fd();
    }
    void on_timer() override {}

    // Has `reader` read the capture from here on.
    void read_by(capture_reader& reader) { reader_ = &reader; }

protected:
    // The capture reader reads the bytes as they come; the UART gets them
    // without the notes.
    void accept(std::uint8_t* data, std::size_t count) override {
        if (reader_ != nullptr) reader_->read(data, count);
        if (!pass_notes_) count = drop_notes(data, count);
        store(data, count);
    }

private:
    // Takes the notes, line ends and all, out of the `count` bytes at
    // `data`; the bytes left.
    std::size_t drop_notes(std::uint8_t* data, std::size_t count) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t byte = data[i];
            if (note_ == in_note::body) {
                if (!nmea0183::is_line_end(byte)) continue;
                note_ = byte == nmea0183::CR ? in_note::after_cr : in_note::no;
                line_start_ = true;
                continue;
            }
            if (note_ == in_note::after_cr) {
                note_ = in_note::no;
                if (byte == nmea0183::LF) continue;
            }
            if (line_start_ && byte == nmea0183::NOTE_MARK) {
                note_ = in_note::body;
                continue;
            }
            line_start_ = nmea0183::is_line_end(byte);
            data[kept++] = byte;
        }
        return kept;
    }

    std::string path_;
    bool pass_notes_;
    bool attached_ = false;
    bool ended_ = false;
    bool line_start_ = true;
    in_note note_ = in_note::no;
    capture_reader* reader_ = nullptr;
};

}  // namespace

bool file_line_read_by(serial_line* line, capture_reader& reader) {
    if (auto* file = dynamic_cast<file_line*>(line); file != nullptr) {
        file->read_by(reader);
        return true;
    }
    if (auto* live = dynamic_cast<live_file_line*>(line); live != nullptr) {
        live->read_by(reader);
        return true;
    }
    return false;
}

replay_control* file_line_control(serial_line* line) {
    auto* file = dynamic_cast<file_line*>(line);
    return file != nullptr && file->real_time() ? file : nullptr;
}

serial_line* file_line_create(const char* path, const line_config& config, std::string& error) {
    if (*path == '\0') {
        error = "file: needs a path (file:PATH)";
        return nullptr;
    }
    // Not blocking: opening a FIFO would otherwise wait for its writer.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = std::string("cannot read ") + path + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        auto* live = new live_file_line(fd, path, config.as_sent);
        if (live->attached()) return live;
        delete live;
        error = std::string("cannot watch ") + path + ": " + std::strerror(EMFILE);
        return nullptr;
    }
    return file_line_from_fd(fd, ("file:" + std::string(path)).c_str(), config,
                             static_cast<std::uint64_t>(info.st_size));
}

serial_line* file_line_from_fd(int fd, const char* label, const line_config& config, std::uint64_t size, bool* in_use) {
    auto* line = new file_line(fd, label, config, size);
    line->in_use_ = in_use;
    if (in_use != nullptr) *in_use = true;
    return line;
}
