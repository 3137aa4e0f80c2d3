// The run's page and data files, --html, --json and --csv: the epochs of
// the driven port's line kept as the observer hands them on
// (host/run_data.h), and the files written whole from them at the end of
// the run and, in a terminal, every interval of the run's configuration
// (run_config, RUN_FILES_INTERVAL_NS unless set) of the machine's clock
// while new epochs come (or less often, when writing them takes long:
// at most a twentieth of the time goes to them). A regular file is replaced
// whole, written beside it and renamed over it, so that a reader (a page
// reloaded in a browser) never sees half of one; a FIFO or a device gets
// them once, at the end. The files keep the rules of every output
// (host/output_files.h).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/run_data.h"

// The interval a run writes its files at unless its configuration says otherwise.
constexpr std::uint64_t RUN_FILES_INTERVAL_NS = 10'000'000'000;
// --html, --json and --csv.
constexpr std::size_t RUN_FILES = 3;

struct run_context;

// The run files' state, a part of the run (host/run.h) (writer: the
// functions below, on the machine's thread): the files and the epochs.
struct run_files_state {
    using writer = int (*)(int fd, const run_data&, const run_summary&, const run_context&);
    // One file of the run; its option and writer are set when it opens.
    struct run_file {
        const char* option = nullptr;
        writer write = nullptr;
        const char* path = nullptr;
        int fd = -1;
        bool regular = false;
        mode_t mode = 0;
        int failure = 0;
    };
    std::array<run_file, RUN_FILES> files{};
    run_data kept;
    const char* const* line_texts = nullptr;
    int line_text_count = 0;
    bool live = false;
    bool started = false;
    std::size_t written_epochs = 0;
    std::uint64_t next_write_ns = 0;
};

// Opens the files asked for (nullptr: not asked), each claimed as an output
// to be emptied; `lines` are the --comN texts, the driven one of which is
// the source the files name; `live` when they are to be written as the run
// goes. False with the problem in `error`.
bool run_files_open(const char* html, const char* json, const char* csv, const char* const* lines, int line_count,
                    bool live, std::string& error);
// The files may be written from now on (their claims have emptied them).
void run_files_start();
// True while some file is open.
bool run_files_active();
// The periodic writing of a live run; cheap when nothing is due.
void run_files_tick();
// Writes every file a last time and closes them; says on standard error and
// in the exit status when one could not be written. Safe to call when
// nothing is open.
void run_files_close();
