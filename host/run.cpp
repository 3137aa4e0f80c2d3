// The run, and its construction in place of the modules' resets.
#include "host/run.h"

#include <memory>

host_run the_run;

host_run& run_begin() {
    // Built in place: the run's writers hold their buffers, too large for a
    // temporary on the stack.
    std::destroy_at(&the_run);
    std::construct_at(&the_run);
    return the_run;
}
