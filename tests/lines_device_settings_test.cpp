// The UART's settings as a host serial device takes them: speed, frame
// format and modem control lines.
#include "lines/device_settings.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// The expected baud comes from dividing 115200 by the divisor and taking the closest standard
// speed: 24 gives exactly 4800, while 1047 gives about 110.03 and so 110.
struct divisor_case {
    std::uint32_t divisor;
    std::uint32_t baud;
    // The termios constant for the same speed. On Linux its value is an encoding and not the rate
    // itself, so baud and code are checked separately.
    speed_t code;
};

class DeviceSpeed : public ::testing::TestWithParam<divisor_case> {};

TEST_P(DeviceSpeed, IsTheStandardSpeedNearestTheUartRate) {
    const host_speed speed = device_speed_for_divisor(GetParam().divisor);
    EXPECT_EQ(speed.baud, GetParam().baud);
    EXPECT_EQ(speed.code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Divisors, DeviceSpeed,
                         ::testing::Values(divisor_case{.divisor = 24, .baud = 4800, .code = B4800},
                                           divisor_case{.divisor = 12, .baud = 9600, .code = B9600},
                                           divisor_case{.divisor = 1, .baud = 115200, .code = B115200},
                                           divisor_case{.divisor = 1047, .baud = 110, .code = B110},
                                           // 23040 baud: 19200 is nearer than 38400
                                           divisor_case{.divisor = 5, .baud = 19200, .code = B19200},
                                           // 16457 baud
                                           divisor_case{.divisor = 7, .baud = 19200, .code = B19200},
                                           // a divisor of 0 counts 65536: under 2 baud
                                           divisor_case{.divisor = 0, .baud = 50, .code = B50}));

// One line control value and the termios flags and short text it must give. In lcr, bits 0 and 1
// hold the word length less five, bit 2 the longer stop, bit 3 parity, bit 4 even parity and bit 5
// stick parity. So 0x0A is 7 data bits with odd parity and one stop bit.
struct format_case {
    std::uint8_t lcr;
    tcflag_t size;
    bool parity;
    bool odd;
    bool stick;
    // CSTOPB is expected for 1.5 stop bits too: 0x04 sets it with 5 data bits, and only the text
    // tells the two apart.
    bool two_stop;
    const char* text;
};

class DeviceFormat : public ::testing::TestWithParam<format_case> {};

TEST_P(DeviceFormat, FollowsTheLineControlRegister) {
    const format_case& c = GetParam();
    termios t{};
    // Parity, stop and flow control flags start out set, so a conversion that only adds flags
    // fails on 8N1. CLOCAL and CREAD start clear and must be added.
    t.c_cflag = PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CS5;
    t.c_lflag = ICANON | ECHO;
    device_termios(t, c.lcr, B4800);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    // PARODD has no effect without PARENB, so its state is left open when parity is off.
    if (c.parity) {
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    }
    // With CMSPAR, PARODD selects mark parity and its absence space parity: 0x2F gives 8M2, 0x39
    // gives 6S1.
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.stick);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    char text[8];
    device_format_text(c.lcr, text, sizeof text);
    EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    LineControl, DeviceFormat,
    ::testing::Values(
        format_case{
            .lcr = 0x03, .size = CS8, .parity = false, .odd = false, .stick = false, .two_stop = false, .text = "8N1"},
        format_case{
            .lcr = 0x00, .size = CS5, .parity = false, .odd = false, .stick = false, .two_stop = false, .text = "5N1"},
        format_case{
            .lcr = 0x04, .size = CS5, .parity = false, .odd = false, .stick = false, .two_stop = true, .text = "5N1.5"},
        format_case{
            .lcr = 0x0A, .size = CS7, .parity = true, .odd = true, .stick = false, .two_stop = false, .text = "7O1"},
        format_case{
            .lcr = 0x1B, .size = CS8, .parity = true, .odd = false, .stick = false, .two_stop = false, .text = "8E1"},
        format_case{
            .lcr = 0x2F, .size = CS8, .parity = true, .odd = true, .stick = true, .two_stop = true, .text = "8M2"},
        format_case{
            .lcr = 0x39, .size = CS6, .parity = true, .odd = false, .stick = true, .two_stop = false, .text = "6S1"},
        // DLAB and break control do not touch the format
        format_case{.lcr = 0xC3,
                    .size = CS8,
                    .parity = false,
                    .odd = false,
                    .stick = false,
                    .two_stop = false,
                    .text = "8N1"}));

// Bit 0 of the register is DTR and bit 1 is RTS. Bit 3, set in each value here, maps to no host
// line, so 0x08 gives 0.
TEST(DeviceModemLines, DtrAndRtsFollowTheModemControlRegisterExceptInLoopback) {
    EXPECT_EQ(device_modem_lines(0x09), TIOCM_DTR);
    EXPECT_EQ(device_modem_lines(0x0B), TIOCM_DTR | TIOCM_RTS);
    EXPECT_EQ(device_modem_lines(0x0A), TIOCM_RTS);
    EXPECT_EQ(device_modem_lines(0x08), 0);
    // 0x1B is 0x0B plus the loopback bit 0x10: both outputs are requested, yet neither is raised
    // on the host.
    EXPECT_EQ(device_modem_lines(0x1B), 0);
}

}  // namespace
