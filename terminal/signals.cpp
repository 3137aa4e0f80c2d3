// The terminal's signals (resize, the suspend key) brought to the machine's
// idle poll through a pipe, and the emergency restore of the terminal's
// modes and screen on the fault path.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/frontend.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace terminal_internal {

namespace {

// Written by the emergency restore when the terminal's description has none
// of its sequences.
constexpr char FALLBACK_RESET[] = "\033[0m\033[?25h\033[?1049l";
// The note the suspend key leaves in the resize pipe; a resize leaves 0.
constexpr char SUSPEND_NOTE = 'z';

// SIGWINCH: note the resize for the machine's idle poll.
void on_winch(int) {
    int saved_errno = errno;
    char note = 0;
    ssize_t written = write(tty.winch_pipe[1], &note, 1);
    (void)written;
    errno = saved_errno;
}

// SIGTSTP (the suspend key): note it for the machine's idle poll. The
// disposition is the front end's from start to stop, so that ncurses leaves
// it alone instead of setting and restoring it on every update.
void on_tstp(int) {
    int saved_errno = errno;
    char note = SUSPEND_NOTE;
    ssize_t written = write(tty.winch_pipe[1], &note, 1);
    (void)written;
    errno = saved_errno;
}

// Gives the terminal back and stops the process as the suspend key asks; on
// continuing, takes the terminal again and redraws it.
void suspend() {
    endwin();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    reset_prog_mode();
}

// Add one capability of the terminal's description to the reset sequence.
void capture_reset(const char* capability) {
    const char* text = tigetstr(capability);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    std::size_t length = std::strlen(text);
    if (tty.reset_length + length >= sizeof tty.reset_sequence) return;
    std::memcpy(tty.reset_sequence + tty.reset_length, text, length);
    tty.reset_length += length;
}

}  // namespace

// The resize pipe is readable: empty it, suspend when asked, and follow the
// terminal's size.
void on_resize(void*, int fd) {
    char notes[64];
    bool suspend_asked = false;
    ssize_t n;
    while ((n = read(fd, notes, sizeof notes)) > 0) {
        if (std::memchr(notes, SUSPEND_NOTE, static_cast<std::size_t>(n)) != nullptr) suspend_asked = true;
    }
    if (suspend_asked && tty.active) suspend();
    terminal_resized();
}

// The resize pipe and SIGWINCH handler, installed before the library starts
// so that it leaves resizing to us. A suspend key that the caller ignores
// (SIGTSTP ignored at start) stays ignored: a shell without job control
// could never continue a program that stopped.
bool watch_resize() {
    if (pipe2(tty.winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_winch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &tty.saved_winch);
    sigaction(SIGTSTP, nullptr, &tty.saved_tstp);
    const bool tstp_ignored = (tty.saved_tstp.sa_flags & SA_SIGINFO) == 0 && tty.saved_tstp.sa_handler == SIG_IGN;
    action.sa_handler = on_tstp;
    if (!tstp_ignored) sigaction(SIGTSTP, &action, nullptr);
    return true;
}

// Undo watch_resize.
void unwatch_resize() {
    if (tty.winch_pipe[0] < 0) return;
    sigaction(SIGWINCH, &tty.saved_winch, nullptr);
    sigaction(SIGTSTP, &tty.saved_tstp, nullptr);
    close(tty.winch_pipe[0]);
    close(tty.winch_pipe[1]);
    tty.winch_pipe[0] = tty.winch_pipe[1] = -1;
}

// The emergency restore's sequences, from the terminal's description (the
// fallback when it has none of them).
void capture_reset_sequence() {
    tty.reset_length = 0;
    capture_reset("sgr0");
    capture_reset("cnorm");
    capture_reset("rmkx");
    capture_reset("rmcup");
    if (tty.reset_length == 0) {
        tty.reset_length = sizeof FALLBACK_RESET - 1;
        std::memcpy(tty.reset_sequence, FALLBACK_RESET, tty.reset_length);
    }
}

}  // namespace terminal_internal

using namespace terminal_internal;

// The fault path: terminal modes and screen back without the library.
void terminal_emergency_restore() {
    if (!tty.active) return;
    tty.active = 0;
    tcsetattr(tty.input_fd, TCSANOW, &tty.saved_termios);
    std::size_t done = 0;
    while (done < tty.reset_length) {
        ssize_t written = write(STDOUT_FILENO, tty.reset_sequence + done, tty.reset_length - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    // The window's own title, if the status held it.
    if (tty.title_pushed) {
        ssize_t written = write(STDOUT_FILENO, TITLE_POP, sizeof TITLE_POP - 1);
        (void)written;
        tty.title_pushed = false;
    }
}

// Follow the terminal's new size.
void terminal_resized() {
    if (!tty.active) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
    draw(true);
}
