// What the attachments to the host's devices and sockets share: a fixed
// receive buffer filled from a descriptor that the idle operation watches, a
// fixed transmit buffer drained as the descriptor takes it, counts of the
// bytes lost either way, and a retry timer for reopening what has gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/line.h"

struct msghdr;

// What the far end has sent and the machine has not yet taken. While it is
// full the descriptor is not read: what the far end sends on waits in the
// kernel, and the kernel's flow control slows the sender (TCP's window, a
// pty writer that blocks). Only what the kernel itself drops is lost.
constexpr std::size_t HOST_LINE_RX_CAPACITY = 4096;
// Room in the receive buffer at which a line that stopped reading reads again.
constexpr std::size_t HOST_LINE_RX_RESUME_ROOM = HOST_LINE_RX_CAPACITY / 2;
// What the UART has shifted out and the descriptor has not yet taken.
constexpr std::size_t HOST_LINE_TX_CAPACITY = 1024;
static_assert((HOST_LINE_RX_CAPACITY & (HOST_LINE_RX_CAPACITY - 1)) == 0, "ring positions wrap by masking");
static_assert((HOST_LINE_TX_CAPACITY & (HOST_LINE_TX_CAPACITY - 1)) == 0, "ring positions wrap by masking");
// One read from the descriptor: a whole datagram as long as the receive
// buffer could hold it. A longer datagram is dropped whole and counted.
constexpr std::size_t HOST_LINE_READ_CHUNK = HOST_LINE_RX_CAPACITY;
// Reads per readiness call at most, so that a flooding far end cannot hold
// the machine's thread.
constexpr int HOST_LINE_READS_PER_CALL = 16;

// How one read of the descriptor went.
enum class read_outcome : unsigned char {
    open,    // everything that was there has been taken; the descriptor stays
    closed,  // end of stream or a fatal error (in last_errno())
};

class host_line : public serial_line {
public:
    host_line();
    ~host_line() override;
    host_line(const host_line&) = delete;
    host_line& operator=(const host_line&) = delete;

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override;
    std::uint64_t next_due(std::uint64_t now_ns) const override;
    bool ended() const override { return false; }
    void transmit(std::uint8_t byte) override;
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return fd_ >= 0 ? LINE_MODEM_READY : 0; }

    // The line's descriptor is readable or has hung up.
    virtual void on_readable() = 0;
    // The retry timer has expired.
    virtual void on_timer() = 0;

    // True while the line has a descriptor open to its far end.
    bool is_open() const { return fd_ >= 0; }
    int last_errno() const { return last_errno_; }
    // Bytes the far end sent that did not fit into the receive buffer.
    std::uint64_t rx_dropped() const { return rx_dropped_; }
    // Bytes the UART sent that did not reach the far end.
    std::uint64_t tx_dropped() const { return tx_dropped_; }
    // Datagrams the host's socket buffer could not hold (a socket that asked
    // for the count with SO_RXQ_OVFL).
    std::uint64_t datagrams_dropped() const { return datagrams_dropped_; }

protected:
    // Takes `fd` as the line's descriptor and has it watched; false (with
    // `fd` closed) when the watch table is full.
    bool attach_fd(int fd, bool is_socket);
    // Stops watching the descriptor and closes it; bytes still waiting to go
    // out are lost.
    void detach_fd();
    // Stops watching the descriptor, keeping it open, and watches it again.
    void suspend_watch();
    void resume_watch();
    // Reads what a stream descriptor holds into the receive buffer, as far
    // as there is room; with none, stops watching until the machine has
    // taken half of it.
    read_outcome read_stream();
    // Receives the waiting datagrams that fit into the receive buffer, and
    // drops the ones too long for it whole.
    void read_datagrams();
    // Bytes from the far end on their way into the receive buffer; a kind
    // that filters the stream takes them here.
    virtual void accept(std::uint8_t* data, std::size_t count) { store(data, count); }
    // Into the receive buffer; what does not fit is counted and lost (the
    // reads above ask for no more than fits).
    void store(const std::uint8_t* data, std::size_t count);
    // Bytes the receive buffer has room for.
    std::size_t rx_room() const;
    // True when the machine has been handed every byte received.
    bool rx_drained() const { return rx_in_ - rx_out_ <= static_cast<std::uint64_t>(rx_lent_); }
    // Queues bytes of the line's own to go out, even on a line the UART
    // cannot send on.
    void queue_tx(const char* text, std::size_t count);
    // Writes what the transmit buffer holds as far as the descriptor takes it.
    void flush_tx();
    // Starts the retry timer, making it at the first use: one expiry after
    // `delay_ns`. Where no timer can be made (no descriptor left), the
    // machine's own schedule runs on_timer() at that time instead.
    void arm_timer(std::uint64_t delay_ns);
    void disarm_timer();
    // Writes ", N bytes lost", ", N datagrams dropped by the host" and ", N
    // bytes not sent" for nonzero counts at `used` in buf.
    void describe_losses(char* buf, std::size_t size, std::size_t used) const;

    int fd_ = -1;
    int last_errno_ = 0;
    // The UART's bytes are dropped and counted (a feed that only listens).
    bool read_only_ = false;
    std::uint8_t chunk_[HOST_LINE_READ_CHUNK];

private:
    // Into the transmit buffer; a byte that does not fit is counted and lost.
    void enqueue_tx(std::uint8_t byte);
    // Adds the datagrams the kernel reports dropped with a received one.
    void note_kernel_drops(msghdr& message);
    // Stops watching the descriptor while the receive buffer is full.
    void hold_for_room();
    // Watches it again once the machine has made room.
    void release_if_room();
    // Watches the descriptor when neither a suspension nor a full buffer
    // keeps it unwatched.
    void rewatch();

    int timer_fd_ = -1;
    // On the host's clock, when on_timer() is due without a timer (0: never).
    std::uint64_t timer_fallback_ns_ = 0;
    bool is_socket_ = false;
    bool suspended_ = false;
    bool full_ = false;  // not read until the machine has made room
    std::uint8_t rx_[HOST_LINE_RX_CAPACITY];
    std::uint64_t rx_in_ = 0;   // bytes stored since the start
    std::uint64_t rx_out_ = 0;  // bytes handed over before the current loan
    int rx_lent_ = 0;           // bytes handed over by the last receive()
    std::uint8_t tx_[HOST_LINE_TX_CAPACITY];
    std::uint64_t tx_in_ = 0;
    std::uint64_t tx_out_ = 0;
    std::uint64_t rx_dropped_ = 0;
    std::uint64_t tx_dropped_ = 0;
    std::uint64_t datagrams_dropped_ = 0;
    std::uint32_t kernel_drops_seen_ = 0;
};
