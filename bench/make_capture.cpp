// Writes a large capture of the demo receiver's stream, for the whole-program
// throughput figures: make_capture PATH MIB [SEED]; with SIZE as Ns, N
// whole simulated seconds (86400s: a day at 1 Hz, for the page's figures).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "demo/demo_receiver.h"

namespace {
constexpr std::size_t MIB = 1024 * 1024;
constexpr std::uint32_t DEFAULT_SEED = 1;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH MIB|SECONDSs [SEED]\n", argv[0]);
        return 2;
    }
    char* unit = nullptr;
    const long size = std::strtol(argv[2], &unit, 10);
    const bool seconds = *unit == 's';
    if (size <= 0 || (*unit != '\0' && !(seconds && unit[1] == '\0'))) {
        std::fprintf(stderr, "%s: the size must be a positive number of MiB, or of seconds with s\n", argv[0]);
        return 2;
    }
    const auto seed = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : DEFAULT_SEED;

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    demo_receiver rx{};
    demo_reset(rx, seed);
    if (seconds) {
        std::vector<char> cycle(DEMO_CYCLE_CAPACITY);
        for (long i = 0; i < size; ++i) {
            const std::size_t n = demo_next_cycle(rx, cycle.data(), cycle.size());
            if (std::fwrite(cycle.data(), 1, n, out) != n) {
                std::perror(argv[1]);
                std::fclose(out);
                return 1;
            }
        }
        return std::fclose(out) == 0 ? 0 : 1;
    }
    std::vector<char> block(MIB);
    for (long i = 0; i < size; ++i) {
        demo_fill(rx, block.data(), block.size());
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
            std::perror(argv[1]);
            std::fclose(out);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
