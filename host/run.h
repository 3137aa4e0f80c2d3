// The run: the host side's state for one boot of the machine, owned in one
// place. The boot builds it afresh (run_begin) before it wires the lines;
// each module keeps its own part (observer_state in host/observer.h, ...)
// and its functions work on that part of the run under way.
#pragma once

#include <cstdio>

#include "host/event_loop.h"
#include "host/exit_status.h"
#include "host/headless.h"
#include "host/line_tap.h"
#include "host/machine_keys.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "host/output_files.h"
#include "host/output_sink.h"
#include "host/record.h"
#include "host/replay_keys.h"
#include "host/report.h"
#include "host/run_config.h"
#include "host/run_files.h"
#include "host/script.h"
#include "host/status.h"
#include "host/track.h"
#include "lines/watch.h"

// The boot's own part: what it read and what it writes at the end.
struct boot_files {
    // The script of a headless run, read at boot.
    script_timeline script;
    // The --screen-out destination (writer: the boot, and the exit).
    std::FILE* screen_out = nullptr;
    // The bounded writers of --trace and --screen-out (writer: the boot, and
    // the streams' close).
    output_sink trace_sink;
    output_sink screen_sink;
};

struct host_run {
    run_config config;
    boot_files boot;
    event_loop_state loop;
    observer_state observer;
    record_state record;
    track_state track;
    headless_state headless;
    machine_log_state log;
    output_files_state output_files;
    status_state status;
    run_files_state files;
    taps_state taps;
    machine_keys_state keys;
    replay_keys_state replay_keys;
    report_state report;
    sinks_state sinks;
    exit_state exit;
    lines_state lines;
};

// The run under way (writer: run_begin). The machine calls the host side
// through functions without a context (a tap's bytes, the status source,
// the exit steps), so the modules reach their part of the run here.
extern host_run the_run;

// A fresh run in place of the one before, every part as at power-on; the
// boot gives back what the one before held (its files, its descriptors)
// first.
host_run& run_begin();
