// The problems of the lines, kept for the end.
#include "host/line_problems.h"

#include <cstdio>

#include "lines/host_line.h"

namespace {

constexpr std::size_t CLOCK_TEXT_SIZE = 16;

}  // namespace

// Starts watching; a line that is already failing counts from now.
void problem_watch::start(const serial_line* line) {
    *this = problem_watch{};
    line_ = line;
    host_ = dynamic_cast<const host_line*>(line);
    check();
}

// A line that is not open has a problem; each time it closes counts once,
// and its words are taken again whenever the reason changes.
void problem_watch::update() {
    const bool failing = !host_->is_open();
    if (!failing) {
        in_problem_ = false;
        ever_open_ = true;
        return;
    }
    if (in_problem_ && host_->last_errno() == errno_seen_) return;
    if (!in_problem_) {
        if (times_++ == 0) first_at_ = std::time(nullptr);
        in_problem_ = true;
    }
    errno_seen_ = host_->last_errno();
    line_->describe(text_, sizeof text_);
}

void problem_watch::report(char* buf, std::size_t size) const {
    std::tm local{};
    localtime_r(&first_at_, &local);
    char clock[CLOCK_TEXT_SIZE];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::snprintf(buf, size, "%s; since %s, %u time%s, %s", text_, clock, times_, times_ == 1 ? "" : "s",
                  in_problem_ ? "to the end" : "over before the end");
}
