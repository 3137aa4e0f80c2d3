// How a run ends: its outputs' failures said once, then its status.
#include "host/exit_status.h"

#include <cerrno>
#include <cstring>

#include "host/run.h"
#include "machine/machine.h"

const char* program_name = "nmeamon";

void run_output_failed() { the_run.exit.output_failed = true; }

bool run_output_has_failed() { return the_run.exit.output_failed; }

void close_run_output(std::FILE* file, const char* option) {
    // The error flag is sticky and catches a write that failed long ago; it is read before fclose,
    // after which the stream is gone.
    bool failed = std::ferror(file) != 0;
    // The flush or close stands left of the || so that it runs even after an earlier failure.
    if (file == stdout)
        failed = std::fflush(file) != 0 || failed;
    else
        failed = std::fclose(file) != 0 || failed;
    if (!failed) return;
    std::fprintf(stderr, "%s: %s: cannot write: %s\n", program_name, option, std::strerror(errno));
    run_output_failed();
}

int run_final_status(int status) {
    if (const int error = trace_close_failure(); error != 0) {
        std::fprintf(stderr, "%s: --trace: cannot write: %s\n", program_name, std::strerror(error));
        run_output_failed();
    }
    if (std::fflush(stdout) != 0) run_output_failed();
    // With an output lost, 0 becomes 5, while a nonzero status stays as it is.
    return run_output_has_failed() && status == 0 ? EXIT_OUTPUT_FAILED : status;
}
