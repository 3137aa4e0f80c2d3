// The console's formatting against the C library's printf: every conversion
// the monitor prints, their flags, widths and precisions, the values at the
// edges, and the formats that the C library finishes for the console.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/frontend.h"
#include "console/screen.h"

namespace {

// Cells from row 1, column 1 on, read row after row.
std::string screen_text(std::size_t length) {
    std::string text;
    for (int row = 1; row <= SCREEN_ROWS && text.size() < length; ++row) {
        char out[SCREEN_COLS + 1];
        screen_row_bytes(row, out);
        text.append(out, SCREEN_COLS);
    }
    return text.substr(0, length);
}

// console_vformat with the arguments of a call.
int format_into(char* out, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int length = console_vformat(out, size, format, args);
    va_end(args);
    return length;
}

class ConsoleFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_set_present(nullptr);
        screen_reset();
    }

    // Prints at row 1, column 1 and expects the cells and the cursor that
    // the C library's text of the same call gives.
    template <class... A>
    static void expect_as_printf(const char* format, A... args) {
        const int length = std::snprintf(nullptr, 0, format, args...);
        ASSERT_GE(length, 0) << format;
        std::string expected(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(expected.data(), expected.size(), format, args...);
        expected.pop_back();
        ASSERT_LT(expected.size(), static_cast<std::size_t>(SCREEN_ROWS * SCREEN_COLS)) << format;

        screen_reset();
        console_goto(1, 1);
        console_print(format, args...);
        EXPECT_EQ(screen_text(expected.size()), expected) << format;
        const auto cells = static_cast<int>(expected.size());
        EXPECT_EQ(screen_cursor_row(), 1 + cells / SCREEN_COLS) << format;
        EXPECT_EQ(screen_cursor_col(), 1 + cells % SCREEN_COLS) << format;

        // The same text into a buffer, whole and cut as vsnprintf cuts it.
        for (const std::size_t size : {expected.size() + 1, expected.size() / 2 + 1, std::size_t{1}}) {
            std::string out(size, '#');
            EXPECT_EQ(format_into(out.data(), size, format, args...), length) << format << " into " << size;
            EXPECT_EQ(std::string(out.c_str()), expected.substr(0, size - 1)) << format << " into " << size;
        }
        // Size 0 writes nothing and still counts the whole text.
        EXPECT_EQ(format_into(nullptr, 0, format, args...), length) << format << " into 0";
    }
};

TEST_F(ConsoleFormatTest, IntegersWithTheirFlagsWidthsAndPrecisions) {
    for (int v : {0, 7, -7, 42, -42, 123, 65535, INT_MAX, INT_MIN}) {
        for (const char* format :
             {"%d",      "%i",     "%2i",   "%02d",    "%5d|",      "%-5d|",           "%05d",  "%-05d|",
              "%+d",     "% d",    "%+ d",  "% 05d",   "%.3d",      "%.0d|",           "%8.3d", "%08.3d",
              "%-8.3d|", "%+.0d|", "%.45d", "%.1500d", "%-50.41i|", "Key 0,%d pressed"}) {
            expect_as_printf(format, v);
        }
        // The widest fields padded beside their digits, and the first beyond.
        for (const char* format : {"%24d", "%-+24d", "%024d", "%25d"}) expect_as_printf(format, v);
    }
    for (unsigned v : {0U, 7U, 4294967295U}) {
        for (const char* format : {"%u", "%5u|", "%-5u|", "%05u", "%+u", "% u", "%.0u|", "%.4u", "%.60u"}) {
            expect_as_printf(format, v);
        }
    }
}

TEST_F(ConsoleFormatTest, RealsInFixedNotationRoundAsPrintfDoes) {
    const double values[] = {0.0,
                             -0.0,
                             1.5,
                             -2.25,
                             0.1,
                             0.25,
                             0.35,
                             -0.04,
                             0.5,
                             2.5,
                             1.005,
                             4807.038,
                             -3345.1234,
                             12310.64,
                             999999.99995,
                             1e-320,
                             5e-324,
                             1e38,
                             1e39,
                             1e308,
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min()};
    for (double v : values) {
        for (const char* format :
             {"%f", "%.1f", "%.0f|", "%4.4f", "%8.4f", "%9.4f", "%+.2f", "% .2f", "%010.3f", "%-10.2f|", "%-+12.3f|",
              "%.20f", "%.40f", "%.41f", "%.1000f", "Speed: %.1f    %.1f"}) {
            expect_as_printf(format, v, v);
        }
    }
}

// The fixed notation of doubles across the exponents the integers hold and
// past them, at every precision up to 20: random bit patterns, the ties of
// each precision (an odd multiple of 2^-n halfway between two decimals) and
// their neighbours, all as the C library writes them.
TEST_F(ConsoleFormatTest, RealsInFixedNotationMatchPrintfAcrossExponentsAndTies) {
    std::mt19937_64 random(20240104);
    std::vector<double> values = {9.995,
                                  0.125,
                                  0.375,
                                  2.5,
                                  3.5,
                                  0.5,
                                  1.5,
                                  99.95,
                                  0.045,
                                  1e19,
                                  1.8446744073709552e19,
                                  3.6893488147419103e19,
                                  0x1p-74,
                                  0x1p-75,
                                  0x1.fffffffffffffp-75,
                                  0x1p-1022};
    std::uniform_int_distribution<int> exponent(-90, 80);
    std::uniform_int_distribution<std::uint64_t> fraction(0, (std::uint64_t{1} << 52) - 1);
    for (int n = 0; n < 4000; ++n) {
        const std::uint64_t biased = static_cast<std::uint64_t>(exponent(random) + 1023);
        values.push_back(std::bit_cast<double>((biased << 52) | fraction(random)));
    }
    // Ties: k + 1/2 of the last decimal, exactly representable where the
    // decimal's power of five fits in the mantissa.
    for (int precision = 0; precision <= 6; ++precision) {
        for (int n = 0; n < 200; ++n) {
            const double tie = (static_cast<double>(random() % 2000001) + 0.5) / std::pow(10.0, precision);
            values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)});
        }
    }
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) values.push_back(-values[i]);
    char format[8];
    char expected[512];
    char got[512];
    for (int precision = 0; precision <= 20; ++precision) {
        std::snprintf(format, sizeof format, "%%.%df", precision);
        for (double v : values) {
            std::snprintf(expected, sizeof expected, format, v);
            format_into(got, sizeof got, format, v);
            ASSERT_STREQ(got, expected) << format << " of " << std::hexfloat << v;
        }
    }
}

// A number that ends before column 80 is stored where it stands; one that
// reaches column 80 moves the cursor to the next row, and one that passes it
// goes on there.
TEST_F(ConsoleFormatTest, NumbersAtTheRightEdgeWrapAsText) {
    struct edge_case {
        std::int16_t col;
        const char* format;  // of 12, or of 1.5 for a %f
        const char* cells;   // from `col` on, row 1 then row 2
        int cursor_row;
        int cursor_col;
    };
    const edge_case cases[] = {
        {77, "%-3d", "12 ", 1, 80}, {78, "%-3d", "12 ", 2, 1}, {79, "%3d", " 12", 2, 2},
        {80, "%d", "12", 2, 2},     {78, "%.1f", "1.5", 2, 1},
    };
    for (const edge_case& c : cases) {
        screen_reset();
        console_goto(1, c.col);
        if (std::string_view(c.format).ends_with('f')) {
            console_print(c.format, 1.5);
        } else {
            console_print(c.format, 12);
        }
        std::string shown;
        for (int n = 0; c.cells[n] != '\0'; ++n) {
            const int cell = c.col - 1 + n;
            shown += static_cast<char>(screen_char(1 + cell / SCREEN_COLS, 1 + cell % SCREEN_COLS));
        }
        EXPECT_EQ(shown, c.cells) << c.format << " at " << c.col;
        EXPECT_EQ(screen_cursor_row(), c.cursor_row) << c.format << " at " << c.col;
        EXPECT_EQ(screen_cursor_col(), c.cursor_col) << c.format << " at " << c.col;
    }
}

TEST_F(ConsoleFormatTest, InfinitiesAndNansAsPrintfWritesThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    for (double v : {inf, -inf, not_a_number, -not_a_number}) {
        for (const char* format : {"%f", "%9.4f", "%-6f|", "%06f", "%+f", "% f"}) expect_as_printf(format, v);
    }
}

TEST_F(ConsoleFormatTest, TextAndCharacters) {
    const std::string longer(120, 'q');
    for (const char* text : {"", "ab", "HOME", "$GPZDA,1", longer.c_str()}) {
        for (const char* format : {"%s", "%12s", "%-12s|", "%-78.78s ", "%.100s|", "%-200.90s|", "%.2s|", "%.0s|",
                                   "\"%s\"    ", "F5  %s  ", "%s%%"}) {
            expect_as_printf(format, text);
        }
    }
    for (int c : {'A', '%', ' '}) {
        for (const char* format : {"%c", "%3c|", "%-3c|", "[%c%c]"}) expect_as_printf(format, c, c);
    }
    expect_as_printf("%s", static_cast<const char*>(nullptr));
    expect_as_printf("%.3s|", static_cast<const char*>(nullptr));
}

TEST_F(ConsoleFormatTest, OtherConversionsAreFinishedByTheCLibrary) {
    // After a conversion the console does itself, the C library carries on
    // with the arguments that are left.
    expect_as_printf("%d %x %s", 12, 255, "end");
    expect_as_printf("%s=%5.2e (%g)", "v", 12345.678, 0.0001);
    expect_as_printf("%ld|%lu|%hd", 1L << 40, ~0UL, 70000);
    expect_as_printf("%*d|%-*.*f", 6, 42, 9, 2, 3.14159);
    expect_as_printf("%#.0f|%#x|%F", 3.0, 255, 1.5);
    expect_as_printf("%5%|%d", 9);
    expect_as_printf("%c%p", 'x', static_cast<void*>(nullptr));
}

TEST_F(ConsoleFormatTest, RestTooLongForTheBufferIsStreamedWhole) {
    // 1 + 1 + 1500 characters: more than the fixed buffer, from a
    // conversion that the C library does.
    expect_as_printf("%d %1500x", 3, 0xabcU);
    expect_as_printf("%c%-1200lu|", 'a', 99UL);
}

TEST_F(ConsoleFormatTest, AFormatIsReadAsItStandsAtEveryCall) {
    // The same literal with other arguments; literal percent signs between
    // conversions; more pieces than a parsed format keeps.
    expect_as_printf("%d%%|%-3d%%%%|", 7, 8);
    expect_as_printf("%d%%|%-3d%%%%|", -123, 45678);
    expect_as_printf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d|%s", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "end");
    expect_as_printf("%%%%%d%%", 3);
    // A caller's buffer rewritten in place between two prints at the same
    // address.
    static char rewritten[16];
    std::snprintf(rewritten, sizeof rewritten, "%s", "<%d>");
    expect_as_printf(rewritten, 5);
    std::snprintf(rewritten, sizeof rewritten, "%s", "[%-4d]%%");
    expect_as_printf(rewritten, 5);
}

TEST_F(ConsoleFormatTest, NothingIsFormattedOffTheScreen) {
    console_goto(26, 1);
    console_print("%s %d %f %x", "off", 1, 2.0, 3U);
    EXPECT_TRUE(screen_cursor_off_screen());
    EXPECT_EQ(screen_text(SCREEN_COLS), std::string(SCREEN_COLS, ' '));
}

}  // namespace
