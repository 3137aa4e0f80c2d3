// The monitor end to end on the headless machine: start-up, the port's
// set-up and restore, the receive handler and the two roads to the end.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/corpus.h"
#include "tests/support/e2e_support.h"

namespace {

// The register writes of taking COM1 over, in order, after the BIOS call.
const std::vector<std::string> com1_open_sequence = {
    "cli",
    "getvect 0x0c",
    "setvect 0x0c",
    "out 0x03fb 0x80",
    "out 0x03f8 0x18",
    "out 0x03f9 0x00",
    "out 0x03fb 0x03",
    "out 0x03f9 0x01",
    "in 0x0021 0xb8",
    "out 0x0021 0xa8",
};

int port_of(const std::string& line) {
    if (line.rfind("in ", 0) == 0) return std::stoi(line.substr(3, 6), nullptr, 16);
    if (line.rfind("out ", 0) == 0) return std::stoi(line.substr(4, 6), nullptr, 16);
    return -1;
}

}  // namespace

TEST(StartUp, BannerOnRows20To22AndPortOpenedInOrder) {
    const monitor_run run = run_monitor("nmeamon", "");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.row(20), "Opened Com1:");
    EXPECT_EQ(run.row(21), "Hit Alt-F to exit");
    EXPECT_EQ(run.row(22), "Hit F1 for help");
    for (int row : {1, 19, 23, 24, 25}) EXPECT_EQ(run.row(row), "") << "row " << row;

    ASSERT_FALSE(run.trace.empty());
    // The BIOS call comes first, with interrupts still enabled.
    EXPECT_EQ(run.trace[0], "bios 0x14 ax=0x00e3 dx=0x0000");
    ASSERT_GE(run.trace.size(), 1 + com1_open_sequence.size() + 5);
    for (std::size_t i = 0; i < com1_open_sequence.size(); ++i)
        EXPECT_EQ(run.trace[1 + i], com1_open_sequence[i]) << "step " << i;
    // Modem control: read, then DTR and OUT2 ORed in, other bits kept.
    const std::size_t mcr = 1 + com1_open_sequence.size();
    ASSERT_EQ(run.trace[mcr].rfind("in 0x03fc ", 0), 0u) << run.trace[mcr];
    const int old_mcr = std::stoi(run.trace[mcr].substr(10), nullptr, 16);
    char expected_mcr[32];
    std::snprintf(expected_mcr, sizeof expected_mcr, "out 0x03fc 0x%02x", old_mcr | 0x09);
    EXPECT_EQ(run.trace[mcr + 1], expected_mcr);
    // Two reads of the receive buffer, dropped, then interrupts back on.
    EXPECT_EQ(run.trace[mcr + 2].rfind("in 0x03f8 ", 0), 0u);
    EXPECT_EQ(run.trace[mcr + 3].rfind("in 0x03f8 ", 0), 0u);
    EXPECT_EQ(run.trace[mcr + 4], "sti");
}

TEST(StartUp, Com2BuildNamesCom2AndTakesVector0B) {
    const monitor_run run = run_monitor("nmeamon2", "");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.row(20), "Opened Com2:");
    EXPECT_EQ(run.row(21), "Hit Alt-F to exit");
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace[0], "bios 0x14 ax=0x00e3 dx=0x0001");
    EXPECT_GE(run.find("setvect 0x0b"), 0);
    EXPECT_GE(run.find("out 0x02fb 0x80"), 0);
    EXPECT_GE(run.find("out 0x0021 0xb0"), 0);  // 0xB8 & 0xF7
    EXPECT_NE(run.find("uart 0x02f8 dll=0x18 dlm=0x00 lcr=0x03 ier=0x00 mcr=0x09"), -1);
    EXPECT_NE(run.find("vector 0x0b default"), -1);
}

TEST(StartUp, TouchesNoOtherPortsUart) {
    const monitor_run run = run_monitor("nmeamon", "rx $GPGGA,1*00\\r\\n\nkeys F2 A\nkey Alt-F\n");
    EXPECT_EQ(run.status, 0);
    std::set<int> ports;
    for (const std::string& line : run.trace)
        if (int port = port_of(line); port >= 0) ports.insert(port);
    for (int port : ports)
        EXPECT_TRUE((port >= 0x3f8 && port <= 0x3ff) || port == 0x20 || port == 0x21) << std::hex << port;
}

TEST(Shutdown, QuitSignalRestoresPortAndEndsWithStatus0) {
    const monitor_run run = run_monitor("nmeamon", "rx $GPZDA,1*00\\r\\n\nsignal INT\n");
    EXPECT_EQ(run.status, 0) << run.error;
    const int signal_line = run.find("signal 2");
    ASSERT_GE(signal_line, 0);
    const std::vector<std::string> close_sequence = {
        "cli", "out 0x03f9 0x00", "in 0x0021 0xa8", "out 0x0021 0xb8", "setvect 0x0c", "sti", "exit 0 24 1",
    };
    const int close = run.find("cli", signal_line);
    ASSERT_GE(close, 0);
    for (std::size_t i = 0; i < close_sequence.size(); ++i)
        EXPECT_EQ(run.trace.at(static_cast<std::size_t>(close) + i), close_sequence[i]) << "step " << i;
    // Interrupts off, line settings and modem control kept, the mask bit set
    // and the vector back with its previous owner.
    EXPECT_NE(run.find("uart 0x03f8 dll=0x18 dlm=0x00 lcr=0x03 ier=0x00 mcr=0x09"), -1);
    EXPECT_NE(run.find("pic imr=0xb8"), -1);
    EXPECT_NE(run.find("vector 0x0c default"), -1);
    // The last screen stays: the sentence shown on the log's fallback row.
    EXPECT_EQ(run.row(23).rfind("$GPZDA,1*00", 0), 0u);
    EXPECT_EQ(run.row(20), "");
}

TEST(Shutdown, AltFEndsAtOnceWithStatus0AndIgnoresLaterKeys) {
    const monitor_run run = run_monitor("nmeamon", "keys Alt-F A B F2\n");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_TRUE(run.sent().empty());
    EXPECT_EQ(run.find("signal 15"), -1);
    EXPECT_NE(run.find("exit 0 24 1"), -1);
    EXPECT_EQ(run.row(20), "Opened Com1:");  // F2 would have cleared it
}

TEST(ReceiveHandler, ReadsIirThenRbrAcknowledgesThenChains) {
    const monitor_run run = run_monitor("nmeamon", "rx $\n");
    EXPECT_EQ(run.status, 0) << run.error;
    const int irq = run.find("int 0x0c");
    ASSERT_GE(irq, 0);
    const auto at = [&](int i) { return run.trace.at(static_cast<std::size_t>(irq + i)); };
    EXPECT_EQ(at(1).rfind("in 0x03fa ", 0), 0u) << at(1);
    EXPECT_EQ(at(2), "in 0x03f8 0x24");
    EXPECT_EQ(at(3), "out 0x0020 0x20");
    EXPECT_EQ(at(4), "prev 0x0c");
}

TEST(ReceiveHandler, AllByteValuesReachTheSentence) {
    // NUL, control codes and bytes above 127 are stored unchanged: the line
    // shows on the fallback row with each byte as its glyph.
    const monitor_run run = run_monitor("nmeamon", "rx $X\\x01\\x80\\xe9\\xff\\r\n");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.row(23).rfind("$X\u263a\u00c7\u0398", 0), 0u) << run.row(23);
    EXPECT_EQ(run.count("int 0x0c"), 7);
}

TEST(ReceiveRing, OverrunOf256BytesLosesThemAndTheRestIsTaken) {
    // 256 bytes in one burst bring the head round onto the tail: the ring
    // looks empty and they are never taken. 256 + k leave the last k.
    std::string burst;
    for (int i = 0; i < 256; ++i) burst += 'x';
    const monitor_run lost = run_monitor("nmeamon", "rx-burst $GPZDA," + burst.substr(7) + "\n");
    EXPECT_EQ(lost.count("int 0x0c"), 256);
    EXPECT_EQ(lost.row(20), "Opened Com1:");  // no sentence completed

    const monitor_run kept = run_monitor("nmeamon", "rx-burst " + burst + "$GPZDA,9*00\\r\n");
    EXPECT_EQ(kept.row(23).rfind("$GPZDA,9*00", 0), 0u) << kept.row(23);
}

TEST(Corpus, RealCaptureRunsToTheEndWithStatus0) {
    SKIP_WITHOUT_CORPUS();
    const monitor_run run = run_monitor("nmeamon", "rxfile " NMEAMON_CORPUS_DIR "/myguide-3100.log\n");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_NE(run.find("exit 0 24 1"), -1);
    // The last RMC of the capture, on its row of the sentence log.
    EXPECT_EQ(run.row(11), "\"$GPRMC,105037.80,A,5612.9964,N,00306.7154,W,0.195,197.090,081009,,W,A*18\"");
}
