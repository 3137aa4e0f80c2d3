// The C run-time's signal facility over the host's signals. A signal sent as
// a request (kill, Ctrl-C, the script) runs the program's handler; any other
// signal whose default ends the process ends the run in order, through
// every restore of the way out; a fault that the processor raised restores
// the terminal and ends the process with the fault's own default action,
// since returning would meet the fault again. A signal the caller left
// ignored stays ignored.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "machine/machine.h"
#include "machine/bus.h"

namespace {

// The signals a program may register, in the run-time's numbering.
constexpr std::array<int, 5> program_signals = {SIGINT, SIGILL, SIGSEGV, SIGTERM, SIGABRT};
// The requests to end that come from outside: the program's two, the
// terminal's hang-up and quit.
constexpr std::array<int, 4> request_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The host signals the machine takes: the program's, the terminal's hang-up
// and quit, and the faults, so that each one restores the terminal.
constexpr std::array<int, 9> host_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                             SIGILL, SIGSEGV, SIGBUS, SIGFPE};
// Signals a processor fault raises, with a positive si_code from the kernel.
constexpr std::array<int, 4> fault_signals = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};
// Signals the kernel raises for the instruction or system call just run
// (a breakpoint, a forbidden call), with a positive si_code: as a fault, but
// raised again, since the return goes past what raised them.
constexpr std::array<int, 2> trap_signals = {SIGTRAP, SIGSYS};
// The other signals whose default action ends the process (the real-time
// ones too): nothing asks for them, so each ends the run as an unhandled
// request does, in order and through every restore.
constexpr std::array fatal_signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM,
                                      SIGPROF, SIGSYS,  SIGTRAP, SIGPOLL, SIGPWR,  SIGSTKFLT};
// A reader that went away is an error of the output it fed, said where it is
// written; the process runs on.
constexpr int ignored_signal = SIGPIPE;
constexpr int EXIT_BY_SIGNAL_BASE = 128;
constexpr int PENDING_BITS = 64;

static_assert(std::atomic<signal_handler>::is_always_lock_free);
std::atomic<signal_handler> program_handlers[NSIG];
struct sigaction saved_actions[NSIG];
bool installed[NSIG];
// Request signals whose trace line waits for the next halt.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
std::atomic<std::uint64_t> pending_trace{0};
// A signal that arrived with no program handler: the run ends at the next
// halt (0: none).
std::atomic<int> pending_default{0};

bool is_program_signal(int signum) {
    for (int s : program_signals)
        if (s == signum) return true;
    return false;
}

bool is_fault_signal(int signum) {
    for (int s : fault_signals)
        if (s == signum) return true;
    return false;
}

bool is_trap_signal(int signum) {
    for (int s : trap_signals)
        if (s == signum) return true;
    return false;
}

// True for SIGXFSZ that the kernel raised at a write of this process past
// its file-size limit (sent as by the process itself): the write fails with
// EFBIG, which its output reports; the process runs on. One that another
// process sends ends the run as any other.
bool is_own_file_size_signal(int signum, const siginfo_t* info) {
    return signum == SIGXFSZ && info->si_code == SI_USER && (info->si_pid == 0 || info->si_pid == getpid());
}

// The signal's default action with the terminal restored first. For a
// fault, the return re-runs the faulting instruction, which now takes the
// default action; anything else is raised again and taken on return.
void die_by_default(int signum, bool reraise) {
    if (emergency_restore != nullptr) emergency_restore();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signum, &dfl, nullptr);
    if (reraise) raise(signum);
}

void on_host_signal(int signum, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // abort() raises SIGABRT at its own process and never returns to it.
    const bool own_abort = signum == SIGABRT && info->si_code == SI_TKILL && info->si_pid == getpid();
    if (is_own_file_size_signal(signum, info)) {
        // Nothing to do: the write that raised it returns its failure.
    } else if (is_fault_signal(signum) && info->si_code > 0) {
        die_by_default(signum, false);
    } else if (own_abort || (is_trap_signal(signum) && info->si_code > 0)) {
        die_by_default(signum, true);
    } else if (signal_handler handler = program_handlers[signum].load()) {
        pending_trace.fetch_or(std::uint64_t{1} << signum);
        handler(signum);
        machine_wake();
    } else {
        // The first such signal ends the run in order at the next halt; a
        // second before that takes the default action at once.
        int none = 0;
        if (pending_default.compare_exchange_strong(none, signum))
            machine_wake();
        else
            die_by_default(signum, true);
    }
    errno = saved_errno;
}

}  // namespace

signal_handler dos_signal(int signum, signal_handler handler) {
    if (!is_program_signal(signum)) return nullptr;
    return program_handlers[signum].exchange(handler);
}

void signal_request(int signum) {
    if (trace_on) trace_printf("signal %d", signum);
    if (signal_handler handler = program_handlers[signum].load())
        handler(signum);
    else
        machine_exit(EXIT_BY_SIGNAL_BASE + signum);
}

void signals_trace_pending() {
    const std::uint64_t bits = pending_trace.exchange(0);
    if (bits == 0 || !trace_on) return;
    for (int signum = 1; signum < NSIG && signum < PENDING_BITS; ++signum)
        if (bits & (std::uint64_t{1} << signum)) trace_printf("signal %d", signum);
}

void signals_take_unhandled() {
    const int unhandled = pending_default.exchange(0);
    if (unhandled != 0) {
        if (trace_on) trace_printf("signal %d", unhandled);
        machine_exit(EXIT_BY_SIGNAL_BASE + unhandled);
    }
}

namespace {

// Installs `action` for `signum` unless the machine already has, keeping
// what was there for the uninstall. A signal the caller ignores (SIGHUP
// under nohup, a background job's SIGINT) is left ignored: the caller asked
// for the run to go on through it.
void take_signal(int signum, const struct sigaction& action) {
    if (installed[signum]) return;
    struct sigaction current {};
    if (sigaction(signum, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
    installed[signum] = sigaction(signum, &action, &saved_actions[signum]) == 0;
}

// Gives `signum` back the action it had before the install.
void give_back_signal(int signum) {
    if (!installed[signum]) return;
    sigaction(signum, &saved_actions[signum], nullptr);
    installed[signum] = false;
}

}  // namespace

void signals_add_requests(sigset_t& set) {
    for (int signum : request_signals) sigaddset(&set, signum);
    for (int signum : fatal_signals) sigaddset(&set, signum);
    for (int signum = SIGRTMIN; signum <= SIGRTMAX; ++signum) sigaddset(&set, signum);
}

void signals_install() {
    struct sigaction action {};
    action.sa_sigaction = on_host_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signum : host_signals) take_signal(signum, action);
    for (int signum : fatal_signals) take_signal(signum, action);
    for (int signum = SIGRTMIN; signum <= SIGRTMAX; ++signum) take_signal(signum, action);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    take_signal(ignored_signal, ignore);
}

void signals_uninstall() {
    for (int signum = 1; signum < NSIG; ++signum) give_back_signal(signum);
    for (auto& handler : program_handlers) handler.store(nullptr);
    pending_trace.store(0);
    pending_default.store(0);
}
