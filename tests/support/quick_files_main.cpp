// The process entry of nmeamon_quick_files: nmeamon whose live run writes
// its page and data files every QUICK_FILES_INTERVAL_NS, so that a test of
// their periodic writing sees several in a few seconds.
#include "host/boot.h"
#include "tests/support/quick_files.h"

int main(int argc, char** argv) {
    return boot_machine(argc, argv, built_program, built_program_entry,
                        run_config{.files_interval_ns = QUICK_FILES_INTERVAL_NS});
}
