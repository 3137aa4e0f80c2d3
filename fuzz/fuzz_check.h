// The fuzz targets' checks of their invariants.
#pragma once

#include <cstdio>
#include <cstdlib>

// Reports the broken invariant and stops the fuzzer on this input.
[[noreturn]] inline void invariant_broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Stops on `what` unless `ok`.
inline void check(bool ok, const char* what) {
    if (!ok) invariant_broken(what);
}
