// The receive and transmit buffers of the attachments to host descriptors,
// watched through the host's event loop.
#include "lines/host_line.h"

#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lines/watch.h"

namespace {

// Ring positions are running byte counts, masked only to index the buffer. In minus out is
// therefore the fill level, and a full ring (4096) differs from an empty one (0) without a spare
// slot. With rx_in_ at 4100 and rx_out_ at 4090, ten bytes wait at indices 4090 to 4095 and 0 to
// 3.
constexpr std::uint64_t RX_MASK = HOST_LINE_RX_CAPACITY - 1;
constexpr std::uint64_t TX_MASK = HOST_LINE_TX_CAPACITY - 1;

// The line's data descriptor is ready.
void data_ready(void* context, int) { static_cast<host_line*>(context)->on_readable(); }

// The line's retry timer has expired.
void timer_ready(void* context, int fd) {
    // Reading the expiry count makes the timer descriptor unreadable again. When the timer was
    // armed anew or disarmed since it became ready, the nonblocking read fails and no retry runs.
    std::uint64_t expiries = 0;
    if (::read(fd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries)) return;
    static_cast<host_line*>(context)->on_timer();
}

}  // namespace

host_line::host_line() = default;

host_line::~host_line() {
    // Both descriptors leave the watch table before they are closed, since the table holds a
    // pointer to this object and the host may reuse their numbers.
    detach_fd();
    if (timer_fd_ >= 0) {
        unwatch_fd(timer_fd_);
        ::close(timer_fd_);
    }
}

int host_line::receive(std::uint64_t, const std::uint8_t*& data, int limit) {
    // The bytes lent by the previous call count as taken only now. Until then they still occupy
    // the ring, so store() cannot overwrite what the caller's pointer refers to.
    rx_out_ += static_cast<std::uint64_t>(rx_lent_);
    rx_lent_ = 0;
    release_if_room();
    if (timer_fallback_ns_ != 0 && watch_clock_ns() >= timer_fallback_ns_) {
        // Cleared before the call, because on_timer() may arm the timer again and that new time
        // must survive.
        timer_fallback_ns_ = 0;
        on_timer();
    }
    // Bytes the descriptor refused earlier get another try here, as the watch is for reading only.
    if (tx_in_ != tx_out_) flush_tx();
    const std::uint64_t waiting = rx_in_ - rx_out_;
    if (waiting == 0 || limit <= 0) return 0;
    const std::uint64_t start = rx_out_ & RX_MASK;
    // A loan is one contiguous piece and stops at the ring's end: with start at 4090 and ten bytes
    // waiting, this call lends six and the next one four.
    std::uint64_t n = HOST_LINE_RX_CAPACITY - start;
    if (n > waiting) n = waiting;
    if (n > static_cast<std::uint64_t>(limit)) n = static_cast<std::uint64_t>(limit);
    data = rx_ + start;
    rx_lent_ = static_cast<int>(n);
    return rx_lent_;
}

std::uint64_t host_line::next_due(std::uint64_t now_ns) const {
    // Bytes already lent don't count, or the line would seem due again for data the machine has in
    // hand.
    if (rx_in_ - rx_out_ > static_cast<std::uint64_t>(rx_lent_)) return now_ns;
    if (timer_fallback_ns_ == 0) return TIME_NEVER;
    const std::uint64_t host_now = watch_clock_ns();
    // The fallback time is on the host's clock, the answer on the caller's, so only the remaining
    // delay is carried over: due at 5000 with the host at 3000 and now_ns at 100 gives 2100.
    return timer_fallback_ns_ > host_now ? now_ns + (timer_fallback_ns_ - host_now) : now_ns;
}

void host_line::transmit(std::uint8_t byte) {
    // The read-only test sits here and not in enqueue_tx(), so that queue_tx() can still send the
    // line's own bytes.
    if (read_only_ || fd_ < 0) {
        ++tx_dropped_;
        return;
    }
    enqueue_tx(byte);
    flush_tx();
}

void host_line::enqueue_tx(std::uint8_t byte) {
    // When the ring is full the newest byte is lost; those already queued keep their order.
    if (tx_in_ - tx_out_ == HOST_LINE_TX_CAPACITY) {
        ++tx_dropped_;
        return;
    }
    tx_[tx_in_ & TX_MASK] = byte;
    ++tx_in_;
}

void host_line::queue_tx(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) enqueue_tx(static_cast<std::uint8_t>(text[i]));
    flush_tx();
}

void host_line::flush_tx() {
    while (fd_ >= 0 && tx_in_ != tx_out_) {
        const std::uint64_t start = tx_out_ & TX_MASK;
        std::uint64_t n = HOST_LINE_TX_CAPACITY - start;
        if (n > tx_in_ - tx_out_) n = tx_in_ - tx_out_;
        // A socket whose peer has gone must not raise SIGPIPE; the read side
        // notices the loss.
        const ssize_t r = is_socket_ ? ::send(fd_, tx_ + start, n, MSG_NOSIGNAL) : ::write(fd_, tx_ + start, n);
        // A partial write moves tx_out_ by what was taken, and the loop goes on with the rest or
        // with the part that wrapped to the ring's start. Any error but EINTR leaves the bytes
        // queued.
        if (r > 0) {
            tx_out_ += static_cast<std::uint64_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

bool host_line::attach_fd(int fd, bool is_socket) {
    // The descriptor is owned from here on, whatever the result. Members change only once the
    // watch succeeds, so a failure leaves the line's state as it was apart from last_errno_.
    if (!watch_fd(fd, data_ready, this)) {
        ::close(fd);
        last_errno_ = EMFILE;
        return false;
    }
    fd_ = fd;
    is_socket_ = is_socket;
    line_state_changed();
    return true;
}

void host_line::suspend_watch() {
    if (fd_ < 0 || suspended_) return;
    // Suspension and a full buffer are separate reasons to be unwatched, and either may come
    // first. Only the first one unwatches, and rewatch() waits until both are gone.
    if (!full_) unwatch_fd(fd_);
    suspended_ = true;
}

void host_line::resume_watch() {
    if (fd_ < 0 || !suspended_) return;
    suspended_ = false;
    rewatch();
}

void host_line::hold_for_room() {
    if (fd_ < 0 || full_) return;
    if (!suspended_) unwatch_fd(fd_);
    full_ = true;
}

void host_line::release_if_room() {
    // Waiting for 2048 free bytes keeps the line from switching its watch off and on for every few
    // bytes the machine takes.
    if (!full_ || rx_room() < HOST_LINE_RX_RESUME_ROOM) return;
    full_ = false;
    rewatch();
}

void host_line::rewatch() {
    if (fd_ < 0 || suspended_ || full_) return;
    // A full table leaves the descriptor unwatched until the next try.
    if (!watch_fd(fd_, data_ready, this)) suspended_ = true;
}

std::size_t host_line::rx_room() const { return static_cast<std::size_t>(HOST_LINE_RX_CAPACITY - (rx_in_ - rx_out_)); }

void host_line::detach_fd() {
    if (fd_ < 0) return;
    // The flags tell whether the descriptor is in the watch table at all; they are then reset so
    // that the next descriptor starts with neither.
    if (!suspended_ && !full_) unwatch_fd(fd_);
    suspended_ = false;
    full_ = false;
    ::close(fd_);
    fd_ = -1;
    // Unsent bytes are counted as lost and the ring emptied, so none of them reach a later
    // descriptor. Received bytes stay and can still be taken.
    tx_dropped_ += tx_in_ - tx_out_;
    tx_out_ = tx_in_;
    line_state_changed();
}

read_outcome host_line::read_stream() {
    // fd_ is tested each round because accept() is virtual and an override may detach the line.
    for (int round = 0; round < HOST_LINE_READS_PER_CALL && fd_ >= 0; ++round) {
        const std::size_t room = rx_room();
        if (room == 0) {
            hold_for_room();
            return read_outcome::open;
        }
        const std::size_t want = room < sizeof chunk_ ? room : sizeof chunk_;
        const ssize_t r = ::read(fd_, chunk_, want);
        if (r > 0) {
            accept(chunk_, static_cast<std::size_t>(r));
            // A short read means the descriptor held no more, which saves a further read that
            // would only report EAGAIN.
            if (static_cast<std::size_t>(r) < want) return read_outcome::open;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return read_outcome::open;
        // Zero marks an orderly end of stream, telling it apart from an error for whoever reads
        // last_errno().
        last_errno_ = r == 0 ? 0 : errno;
        return read_outcome::closed;
    }
    return read_outcome::open;
}

void host_line::read_datagrams() {
    for (int round = 0; round < HOST_LINE_READS_PER_CALL && fd_ >= 0; ++round) {
        // MSG_TRUNC gives the waiting datagram's whole length.
        const ssize_t length = ::recv(fd_, chunk_, 0, MSG_PEEK | MSG_TRUNC);
        if (length < 0 && errno == EINTR) continue;
        // A length of zero is a valid empty datagram, not an end of stream; it goes on to
        // recvmsg() below, which removes it from the queue.
        if (length < 0) return;
        const auto n = static_cast<std::size_t>(length);
        if (n > sizeof chunk_) {
            // Too long for the buffer: dropped alone, the next one unharmed.
            rx_dropped_ += n;
            (void)::recv(fd_, chunk_, 0, MSG_TRUNC);
            continue;
        }
        // The datagram was only peeked at, so it stays whole in the kernel: with room for 1000
        // bytes, one of 1200 waits rather than being cut.
        if (n > rx_room()) {
            hold_for_room();
            return;
        }
        iovec into{chunk_, sizeof chunk_};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        msghdr message{};
        message.msg_iov = &into;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t r = ::recvmsg(fd_, &message, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        note_kernel_drops(message);
        accept(chunk_, static_cast<std::size_t>(r));
    }
}

void host_line::note_kernel_drops(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL) continue;
        // Copied by memcpy, as control data need not be aligned for a 32-bit access.
        std::uint32_t total = 0;
        std::memcpy(&total, CMSG_DATA(c), sizeof total);
        // The kernel's count since the socket was made, wrapping at 32 bits.
        datagrams_dropped_ += static_cast<std::uint32_t>(total - kernel_drops_seen_);
        kernel_drops_seen_ = total;
    }
}

void host_line::store(const std::uint8_t* data, std::size_t count) {
    const std::uint64_t room = HOST_LINE_RX_CAPACITY - (rx_in_ - rx_out_);
    // The front of the data is kept and the tail dropped: 12 bytes into room for 10 count 2 as
    // lost.
    if (count > room) {
        rx_dropped_ += count - room;
        count = static_cast<std::size_t>(room);
    }
    // At most two copies: up to the ring's end, then from its start.
    while (count > 0) {
        const std::uint64_t start = rx_in_ & RX_MASK;
        std::size_t n = static_cast<std::size_t>(HOST_LINE_RX_CAPACITY - start);
        if (n > count) n = count;
        std::memcpy(rx_ + start, data, n);
        rx_in_ += n;
        data += n;
        count -= n;
    }
}

void host_line::arm_timer(std::uint64_t delay_ns) {
    // The timer is made when first needed: a line that never retries
    // costs the idle operation no descriptor for it.
    timer_fallback_ns_ = 0;
    if (timer_fd_ < 0) {
        timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_fd_ >= 0 && !watch_fd(timer_fd_, timer_ready, this)) {
            ::close(timer_fd_);
            timer_fd_ = -1;
        }
        if (timer_fd_ < 0) {
            // At least one nanosecond, as 0 means none due.
            timer_fallback_ns_ = watch_clock_ns() + (delay_ns == 0 ? 1 : delay_ns);
            return;
        }
    }
    // The interval stays zero, so the timer fires once; arming again replaces a pending expiry. A
    // delay of 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(delay_ns / NS_PER_SECOND);
    spec.it_value.tv_nsec = static_cast<long>(delay_ns % NS_PER_SECOND);
    // A zero expiry would disarm the timer instead.
    if (delay_ns == 0) spec.it_value.tv_nsec = 1;
    ::timerfd_settime(timer_fd_, 0, &spec, nullptr);
}

void host_line::disarm_timer() {
    // Either form of the retry may be pending, so both are cancelled; an all-zero setting disarms
    // the descriptor's timer.
    timer_fallback_ns_ = 0;
    if (timer_fd_ < 0) return;
    const itimerspec spec{};
    ::timerfd_settime(timer_fd_, 0, &spec, nullptr);
}

void host_line::describe_losses(char* buf, std::size_t size, std::size_t used) const {
    // snprintf returns the length it wanted, so after a cut `used` can exceed `size`. The test
    // before each part keeps `size - used` from wrapping to a huge value.
    if (rx_dropped_ != 0 && used < size)
        used += static_cast<std::size_t>(std::snprintf(buf + used, size - used, ", %llu byte%s lost",
                                                       static_cast<unsigned long long>(rx_dropped_),
                                                       rx_dropped_ == 1 ? "" : "s"));
    if (datagrams_dropped_ != 0 && used < size)
        used += static_cast<std::size_t>(std::snprintf(buf + used, size - used, ", %llu datagram%s dropped by the host",
                                                       static_cast<unsigned long long>(datagrams_dropped_),
                                                       datagrams_dropped_ == 1 ? "" : "s"));
    if (tx_dropped_ != 0 && used < size)
        std::snprintf(buf + used, size - used, ", %llu byte%s not sent", static_cast<unsigned long long>(tx_dropped_),
                      tx_dropped_ == 1 ? "" : "s");
}
