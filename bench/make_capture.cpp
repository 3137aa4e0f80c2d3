// Writes a large capture of the demo receiver's stream, for the whole-program
// throughput figures: make_capture PATH MIB [SEED].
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
        std::fprintf(stderr, "usage: %s PATH MIB [SEED]\n", argv[0]);
        return 2;
    }
    // Text with no leading number gives 0 and is refused below, while trailing characters are
    // ignored: "12x" asks for 12 MiB.
    const long mib = std::strtol(argv[2], nullptr, 10);
    if (mib <= 0) {
        std::fprintf(stderr, "%s: MIB must be a positive number\n", argv[0]);
        return 2;
    }
    // A SEED that is not a number becomes 0, not DEFAULT_SEED.
    const auto seed = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : DEFAULT_SEED;

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    demo_receiver rx{};
    demo_reset(rx, seed);
    // One block is refilled for each MiB, so memory use does not grow with the capture's size.
    std::vector<char> block(MIB);
    for (long i = 0; i < mib; ++i) {
        demo_fill(rx, block.data(), block.size());
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
            std::perror(argv[1]);
            std::fclose(out);
            return 1;
        }
    }
    // Buffered bytes may reach the disk only here, so a failed close means an incomplete capture.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
