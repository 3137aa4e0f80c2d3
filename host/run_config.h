// What a run is set up with beside its options: the figures a user never
// sets, which a program built for tests may shorten.
#pragma once

#include <cstdint>

#include "host/run_files.h"

struct run_config {
    // How often a live run writes its page and data files while new epochs
    // come (host/run_files.h).
    std::uint64_t files_interval_ns = RUN_FILES_INTERVAL_NS;
};
