// The monitor's inner parts under Google Benchmark: the field parser, the
// decoders, the assembler, each screen and the console, called in-process
// as the poll loop calls them. Prints one line per figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/monitor_reset.h"
#include "demo/demo_receiver.h"
#include "monitor/nmea/nmea_parse.h"

namespace {

// The capture the whole-program figures use as well: the largest of the
// real receiver logs.
constexpr const char* CORPUS_CAPTURE = NMEAMON_CORPUS_DIR "/bundg_zeus_9.log";
// The demo stream's length for the in-process replay.
constexpr std::size_t DEMO_STREAM_BYTES = 1 << 20;
constexpr std::uint32_t DEMO_SEED = 1;
// Bytes the handler stores between two drains: the most the ring holds.
constexpr std::size_t RING_CHUNK = RING_SIZE - 1;
constexpr std::uint8_t CHAR_CR = 13;

constexpr const char* GSV_SENTENCE = "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74";
constexpr const char* RMC_SENTENCE = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr std::size_t FIRST_FIELD = 7;

// The bytes through the ring, the assembler, the decoders and the current
// screen, a ring's worth between two drains.
void replay(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += RING_CHUNK) {
        const std::size_t end = std::min(bytes.size(), i + RING_CHUNK);
        for (std::size_t j = i; j < end; ++j) ring_put(bytes[j]);
        drain_rx_ring();
    }
}

// The whole file, or nothing when it cannot be read.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first `n` bytes of the demo receiver's stream.
std::vector<std::uint8_t> demo_stream(std::size_t n) {
    demo_receiver rx{};
    demo_reset(rx, DEMO_SEED);
    std::vector<std::uint8_t> bytes(n);
    demo_fill(rx, reinterpret_cast<char*>(bytes.data()), n);
    return bytes;
}

// Sentences the assembler hands on for `bytes`: one per carriage return.
std::int64_t sentences_in(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), CHAR_CR));
}

// The sentences of one stretch of the demo stream, one string each.
std::vector<std::string> demo_sentences(std::size_t n) {
    const std::vector<std::uint8_t> bytes = demo_stream(n);
    std::vector<std::string> out;
    std::string line;
    for (std::uint8_t b : bytes) {
        if (b == '\r' || b == '\n') {
            if (!line.empty()) out.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// ---- the field parser and the decoders -----------------------------------

// The satellites-in-view message's fields as the decoder parses them.
void bm_parse_gsv(benchmark::State& state) {
    const char* fields = GSV_SENTENCE + FIRST_FIELD;
    std::array<std::int16_t, 19> v{};
    for (auto _ : state) {
        nmea_parse(fields, "iiiiiiiiiiiiiiiiiii", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                   &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18]);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// The recommended-minimum fields as the decoder parses them.
void bm_parse_rmc(benchmark::State& state) {
    const char* fields = RMC_SENTENCE + FIRST_FIELD;
    std::int32_t time = 0;
    std::int32_t date = 0;
    char status = 0;
    char direction = 0;
    double latitude = 0;
    double longitude = 0;
    float speed = 0;
    float course = 0;
    float variation = 0;
    for (auto _ : state) {
        nmea_parse(fields, "TcPPffDfc", &time, &status, &latitude, &longitude, &speed, &course, &date, &variation,
                   &direction);
        benchmark::DoNotOptimize(latitude);
        benchmark::DoNotOptimize(speed);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// One sentence through the decoders.
void bm_decode(benchmark::State& state, const char* sentence) {
    reset_monitor_state(SCREEN_LOG);
    const auto length = static_cast<std::int16_t>(std::strlen(sentence));
    for (auto _ : state) {
        decode_sentence(sentence, length);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// ---- the assembler --------------------------------------------------------

// Framing alone: a stream without carriage returns completes no sentence.
void bm_assembler_per_byte(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = read_file(CORPUS_CAPTURE);
    std::erase(bytes, CHAR_CR);
    reset_monitor_state(SCREEN_LOG);
    for (auto _ : state) {
        for (std::uint8_t b : bytes) assemble_byte(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetLabel("byte");
}

// Framing through the ring: the same stream, a ring's worth between two
// drains, so the drain takes it in stretches.
void bm_drain_framing(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = read_file(CORPUS_CAPTURE);
    std::erase(bytes, CHAR_CR);
    reset_monitor_state(SCREEN_LOG);
    for (auto _ : state) {
        replay(bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetLabel("byte");
}

// The whole road of a byte in-process: ring, assembler, decoders, screen.
void bm_replay(benchmark::State& state, const std::vector<std::uint8_t>* bytes, std::uint16_t mode) {
    const std::int64_t sentences = sentences_in(*bytes);
    for (auto _ : state) {
        state.PauseTiming();
        reset_monitor_state(mode);
        state.ResumeTiming();
        replay(*bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
    state.counters["sentences"] =
        benchmark::Counter(static_cast<double>(state.iterations() * sentences), benchmark::Counter::kIsRate);
}

// ---- the screens ----------------------------------------------------------

// The sentence log over the mix of sentences a receiver sends.
void bm_screen_log(benchmark::State& state) {
    const std::vector<std::string> sentences = demo_sentences(DEMO_CYCLE_CAPACITY * 16);
    reset_monitor_state(SCREEN_LOG);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& s = sentences[i];
        render_sentence(s.c_str(), static_cast<std::int16_t>(s.size()));
        i = i + 1 == sentences.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// The speed screen for one recommended-minimum sentence.
void bm_screen_speed(benchmark::State& state) {
    reset_monitor_state(SCREEN_SPEED);
    const auto length = static_cast<std::int16_t>(std::strlen(RMC_SENTENCE));
    decode_sentence(RMC_SENTENCE, length);
    for (auto _ : state) render_sentence(RMC_SENTENCE, length);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// Twelve satellites in view, all with a position and a signal.
void bm_screen_satellites(benchmark::State& state) {
    reset_monitor_state(SCREEN_SATS | REDRAW_PENDING);
    constexpr int IN_VIEW = 12;
    for (int i = 0; i < IN_VIEW; ++i) {
        sat_table[i] = {.prn = static_cast<std::int16_t>(i * 3 + 1),
                        .elevation = static_cast<std::int16_t>(i * 7 % 90),
                        .azimuth = static_cast<std::int16_t>(i * 29 % 360),
                        .snr = static_cast<std::int16_t>(30 + i)};
    }
    sat_count = IN_VIEW;
    const auto length = static_cast<std::int16_t>(std::strlen(GSV_SENTENCE));
    render_sentence(GSV_SENTENCE, length);
    for (auto _ : state) render_sentence(GSV_SENTENCE, length);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// One waypoint sentence for a name already in a table of `entries`
// entries: the whole table is listed.
void bm_screen_waypoints(benchmark::State& state, int entries) {
    reset_monitor_state(SCREEN_WAYPOINTS);
    char sentence[LINE_SIZE];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(sentence, sizeof sentence, "$GPWPL,4917.16,N,12310.64,W,WP%03d*00", i);
        render_sentence(sentence, static_cast<std::int16_t>(std::strlen(sentence)));
    }
    std::snprintf(sentence, sizeof sentence, "$GPWPL,4917.20,N,12310.70,W,WP%03d*00", entries - 1);
    const auto length = static_cast<std::int16_t>(std::strlen(sentence));
    for (auto _ : state) render_sentence(sentence, length);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sentence");
}

// ---- the console ----------------------------------------------------------

constexpr const char* ROW_TEXT = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47 0123456789";

// A row of text in one call.
void bm_console_text(benchmark::State& state) {
    screen_reset();
    const auto chars = static_cast<std::int64_t>(std::strlen(ROW_TEXT));
    for (auto _ : state) {
        console_goto(5, 1);
        console_print("%s", ROW_TEXT);
    }
    state.SetItemsProcessed(state.iterations() * chars);
    state.SetLabel("character");
}

// One character per call, as the speed bars and the sky plot print.
void bm_console_char(benchmark::State& state) {
    screen_reset();
    for (auto _ : state) {
        console_goto(5, 1);
        console_print("*");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("call");
}

// Lines printed on the bottom row: every newline scrolls the screen.
void bm_console_scroll(benchmark::State& state) {
    screen_reset();
    for (auto _ : state) {
        console_goto(SCREEN_ROWS, 1);
        console_print(" %12s  %4.4f %8.4f\n", "WP001", 4917.16, 12310.64);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("line");
}

// One "figure: value unit" line per measured value. With repetitions only
// their median is shown.
class figure_reporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::printf("%s: failed (%s)\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1) continue;
            const std::string name = run.run_name.str();
            const auto bytes = run.counters.find("bytes_per_second");
            const auto items = run.counters.find("items_per_second");
            const auto sentences = run.counters.find("sentences");
            if (bytes != run.counters.end()) {
                std::printf("%s: %.1f MiB/s (no target)\n", name.c_str(), bytes->second.value / (1024.0 * 1024.0));
            }
            if (sentences != run.counters.end()) {
                std::printf("%s: %.0f sentences/s (no target)\n", name.c_str(), sentences->second.value);
            }
            if (items != run.counters.end() && items->second.value > 0) {
                std::printf("%s: %.1f ns/%s (no target)\n", name.c_str(), 1e9 / items->second.value,
                            run.report_label.c_str());
            }
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<std::uint8_t> corpus = read_file(CORPUS_CAPTURE);
    static const std::vector<std::uint8_t> demo = demo_stream(DEMO_STREAM_BYTES);
    if (corpus.empty()) {
        std::fprintf(stderr, "bench_inner: cannot read %s\n", CORPUS_CAPTURE);
        return 1;
    }

    benchmark::RegisterBenchmark("nmea_parse GSV", bm_parse_gsv);
    benchmark::RegisterBenchmark("nmea_parse RMC", bm_parse_rmc);
    benchmark::RegisterBenchmark("decode_sentence GSV", bm_decode, GSV_SENTENCE);
    benchmark::RegisterBenchmark("decode_sentence RMC", bm_decode, RMC_SENTENCE);
    benchmark::RegisterBenchmark("assembler framing", bm_assembler_per_byte);
    benchmark::RegisterBenchmark("ring drain framing", bm_drain_framing);

    struct replay_case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        std::uint16_t mode;
    };
    const std::array<replay_case, 8> replays{{
        {"in-process replay bundg_zeus_9 log", &corpus, SCREEN_LOG | REDRAW_PENDING},
        {"in-process replay bundg_zeus_9 speed", &corpus, SCREEN_SPEED},
        {"in-process replay bundg_zeus_9 satellites", &corpus, SCREEN_SATS | REDRAW_PENDING},
        {"in-process replay bundg_zeus_9 waypoints", &corpus, SCREEN_WAYPOINTS | REDRAW_PENDING},
        {"in-process replay demo log", &demo, SCREEN_LOG | REDRAW_PENDING},
        {"in-process replay demo speed", &demo, SCREEN_SPEED},
        {"in-process replay demo satellites", &demo, SCREEN_SATS | REDRAW_PENDING},
        {"in-process replay demo waypoints", &demo, SCREEN_WAYPOINTS | REDRAW_PENDING},
    }};
    for (const replay_case& r : replays) benchmark::RegisterBenchmark(r.name, bm_replay, r.bytes, r.mode);

    benchmark::RegisterBenchmark("screen log", bm_screen_log);
    benchmark::RegisterBenchmark("screen speed", bm_screen_speed);
    benchmark::RegisterBenchmark("screen satellites", bm_screen_satellites);
    benchmark::RegisterBenchmark("screen waypoints 12 entries", bm_screen_waypoints, 12);
    benchmark::RegisterBenchmark("screen waypoints 100 entries", bm_screen_waypoints, WPT_TABLE_SIZE);
    benchmark::RegisterBenchmark("console_print text", bm_console_text);
    benchmark::RegisterBenchmark("console_print one character", bm_console_char);
    benchmark::RegisterBenchmark("console_print scrolling line", bm_console_scroll);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    figure_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
