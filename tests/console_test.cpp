// The text console over its 80x25 cell model: wrap, scroll, the off-screen
// rule, glyphs, the formats the monitor prints, and the present hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/frontend.h"
#include "terminal/keyboard.h"
#include "machine/keyboard.h"
#include "console/screen.h"

namespace {

// The console and its screen are free functions over state that outlives a test, so each test
// starts from a reset screen with no hook. Rows and columns count from 1, as console_goto takes
// them, while strings and vectors that hold rows count from 0.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_set_present(nullptr);
        screen_reset();
        key_reset();
    }
    // The hook goes here too, so a test that ends early can't leave its callback installed.
    void TearDown() override { console_set_present(nullptr); }

    // Row `row` as its 80 raw codes.
    static std::string row_bytes(int row) {
        char out[SCREEN_COLS + 1];
        screen_row_bytes(row, out);
        // The length is given because a cell may hold code 0, where a plain C string would end.
        return std::string(out, SCREEN_COLS);
    }
    // Row `row` with its trailing blanks cut.
    static std::string row_text(int row) {
        std::string text = row_bytes(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes.
        // Cells holding code 0 are not blanks here and stay.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Every cell filled with a pattern that shows which cell is which.
    static void fill_pattern() {
        // Each line is a full 80 characters, so the one on row 25 wraps and scrolls the screen by
        // one. What remains is the pattern of rows 2 to 25 on rows 1 to 24 and a blank row 25.
        // Tests therefore read the starting contents back from the screen instead of working them
        // out.
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            console_goto(static_cast<std::int16_t>(row), 1);
            std::string line;
            // Neighbouring cells differ by one letter both across and down, so a shift by one
            // column or one row shows.
            for (int col = 0; col < SCREEN_COLS; ++col) line += static_cast<char>('A' + (row + col) % 26);
            console_print("%s", line.c_str());
        }
    }
    static std::vector<std::string> all_rows() {
        std::vector<std::string> rows;
        // Row r lands at index r - 1, so after a scroll by one, row r should equal element r of
        // the rows taken before it.
        for (int row = 1; row <= SCREEN_ROWS; ++row) rows.push_back(row_bytes(row));
        return rows;
    }
    static std::string dump() {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        screen_dump_utf8(out);
        // The stream sets text and size for good only when it is flushed or closed, so the string
        // is built after this. The buffer then belongs to the caller, who frees it.
        std::fclose(out);
        std::string result(text, size);
        std::free(text);
        return result;
    }
    static void expect_cursor(int row, int col) {
        EXPECT_FALSE(screen_cursor_off_screen());
        EXPECT_EQ(screen_cursor_row(), row);
        EXPECT_EQ(screen_cursor_col(), col);
    }
};

TEST_F(ConsoleTest, ClearBlanksTheScreenAndPutsTheCursorHome) {
    fill_pattern();
    console_goto(12, 40);
    console_clear();
    for (int row = 1; row <= SCREEN_ROWS; ++row) EXPECT_EQ(row_bytes(row), std::string(SCREEN_COLS, ' '));
    expect_cursor(1, 1);
    // The reported position is checked against a real write: the next character must land in the
    // corner.
    console_print("X");
    EXPECT_EQ(screen_char(1, 1), 'X');
}

TEST_F(ConsoleTest, TextGoesRightFromTheCursorAndNewlineStartsTheNextRow) {
    console_goto(3, 5);
    console_print("ab\ncd");
    EXPECT_EQ(row_text(3), "    ab");
    EXPECT_EQ(row_text(4), "cd");
    expect_cursor(4, 3);
}

TEST_F(ConsoleTest, CharacterInColumn80MovesToTheNextRow) {
    console_goto(5, 80);
    console_print("AB");
    EXPECT_EQ(screen_char(5, 80), 'A');
    EXPECT_EQ(screen_char(6, 1), 'B');
    expect_cursor(6, 2);
}

TEST_F(ConsoleTest, FullRowThenNewlineLeavesAnEmptyRow) {
    // The wrap after column 80 and the newline each move one row.
    console_goto(2, 1);
    console_print("%s\n", std::string(SCREEN_COLS, '=').c_str());
    expect_cursor(4, 1);
    console_goto(10, 1);
    // One character fewer leaves the cursor in column 80 of row 10, so only the newline moves it.
    console_print("%s\n", std::string(SCREEN_COLS - 1, '=').c_str());
    expect_cursor(11, 1);
}

TEST_F(ConsoleTest, LongQuotedSentenceSpillsOntoTheRowBelow) {
    fill_pattern();
    const std::string row4_before = row_bytes(4);
    std::string sentence = "$GPGGA,";
    while (sentence.size() < 80) sentence += static_cast<char>('0' + sentence.size() % 10);
    console_goto(3, 1);
    // That is 86 characters before the newline: 80 fill row 3 and 6 go to row 4. The newline then
    // moves on without clearing the other 74 cells of row 4.
    console_print("\"%s\"    \n", sentence.c_str());
    // Row 3: the quote and the first 79 characters; row 4: the last one, the
    // closing quote and the four spaces, the rest of row 4 as it was.
    EXPECT_EQ(row_bytes(3), "\"" + sentence.substr(0, 79));
    EXPECT_EQ(row_bytes(4).substr(0, 6), sentence.substr(79) + "\"    ");
    EXPECT_EQ(row_bytes(4).substr(6), row4_before.substr(6));
    expect_cursor(5, 1);
}

TEST_F(ConsoleTest, NewlineOnTheBottomRowScrolls) {
    fill_pattern();
    const auto before = all_rows();
    console_goto(25, 1);
    console_print("last\n");
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(row_bytes(row), before[row]) << "row " << row;
    EXPECT_EQ(row_bytes(24), "last" + before[24].substr(4));
    EXPECT_EQ(row_bytes(25), std::string(SCREEN_COLS, ' '));
    expect_cursor(25, 1);
}

TEST_F(ConsoleTest, CharacterInColumn80OfTheBottomRowScrolls) {
    fill_pattern();
    const auto before = all_rows();
    // No newline is needed to scroll: the wrap after column 80 does it at once, and the row just
    // written moves up to 24.
    console_goto(25, 80);
    console_print("Z");
    EXPECT_EQ(row_bytes(1), before[1]);
    EXPECT_EQ(row_bytes(24), before[24].substr(0, 79) + "Z");
    EXPECT_EQ(row_bytes(25), std::string(SCREEN_COLS, ' '));
    expect_cursor(25, 1);
}

TEST_F(ConsoleTest, HelpNearTheBottomScrollsTheScreen) {
    console_goto(1, 1);
    console_print("top\n");
    console_goto(24, 1);
    // The first newline reaches row 25 and the second scrolls, taking "one" to row 23. The newline
    // after "three" scrolls again, which leaves "one" on 22, the empty row on 23 and "three" on
    // 24.
    console_print("one\n\n");
    console_print("three\n");
    EXPECT_EQ(row_text(1), "");  // "top" scrolled off
    EXPECT_EQ(row_text(22), "one");
    EXPECT_EQ(row_text(23), "");
    EXPECT_EQ(row_text(24), "three");
    expect_cursor(25, 1);
}

// The teletype rule byte by byte, as a reference for runs written whole:
// a newline or a byte in column 80 moves to column 1 of the next row, and
// below row 25 the rows move up.
void teletype(std::vector<std::string>& rows, int& row, int& col, const std::string& text) {
    // The caller's row and col are updated in place and stay within 1 to 25 and 1 to 80. On a
    // scroll the row stays at 25, and one row is dropped for each one added, so the vector keeps
    // its size.
    for (const char c : text) {
        if (c != '\n') rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] = c;
        if (c != '\n' && col < SCREEN_COLS) {
            ++col;
            continue;
        }
        col = 1;
        if (row < SCREEN_ROWS) {
            ++row;
        } else {
            rows.erase(rows.begin());
            rows.emplace_back(SCREEN_COLS, ' ');
        }
    }
}

TEST_F(ConsoleTest, ShortRunsAndFillsWrapAndScrollAsTheTeletypeRuleDoes) {
    const std::string texts[] = {"Q", "\n", "ab\ncd", "x\n\ny", "0123456789abcdef", "0123456789abcde\n"};
    for (const std::string& text : texts) {
        for (const int row : {1, 25}) {
            // Column 65 is the exact fit for 16 bytes: they fill 65 to 80 and end in a wrap. From
            // column 70 the same run splits after 11 bytes. With 15 bytes and a newline from 65,
            // the cursor stops in column 80 and the newline alone moves it.
            for (const int col : {1, 65, 70, 79, 80}) {
                SCOPED_TRACE(testing::Message() << "row " << row << " col " << col << " text " << text.size());
                fill_pattern();
                // The model starts from what the screen holds, so only the effect of this one
                // write is compared.
                std::vector<std::string> expected = all_rows();
                int expected_row = row;
                int expected_col = col;
                teletype(expected, expected_row, expected_col, text);
                console_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col));
                console_write(text.data(), text.size());
                EXPECT_EQ(all_rows(), expected);
                expect_cursor(expected_row, expected_col);
            }
        }
    }
    // Padding written as a fill: a few cells, or up to column 80 and past it.
    for (const char* format : {"%3s|", "%-5s|", "%-18s|"}) {
        for (const int col : {1, 74, 76, 78, 79, 80}) {
            SCOPED_TRACE(testing::Message() << format << " col " << col);
            char padded[32];
            // The model gets the padding as ordinary bytes, while console_print makes its own from
            // the format. "%-18s|" gives 19 characters: from column 74, seven fit on the row and
            // twelve follow after the scroll, leaving the cursor in column 13.
            std::snprintf(padded, sizeof padded, format, "a");
            fill_pattern();
            std::vector<std::string> expected = all_rows();
            int expected_row = 25;
            int expected_col = col;
            teletype(expected, expected_row, expected_col, padded);
            console_goto(25, static_cast<std::int16_t>(col));
            console_print(format, "a");
            EXPECT_EQ(all_rows(), expected);
            expect_cursor(expected_row, expected_col);
        }
    }
}

struct off_screen_case {
    std::int16_t row;
    std::int16_t col;
};

class ConsoleOffScreenTest : public ConsoleTest, public ::testing::WithParamInterface<off_screen_case> {};

TEST_P(ConsoleOffScreenTest, PrintingIsDroppedUntilTheNextGotoInside) {
    fill_pattern();
    const auto before = all_rows();
    const std::uint64_t generation = screen_generation();
    console_goto(GetParam().row, GetParam().col);
    EXPECT_TRUE(screen_cursor_off_screen());
    EXPECT_EQ(screen_cursor_row(), GetParam().row);
    EXPECT_EQ(screen_cursor_col(), GetParam().col);
    // Moving the cursor off the screen counts as a change, though no cell differs.
    EXPECT_GT(screen_generation(), generation);
    // The newlines and the 300 characters would move a cursor that still advanced, for instance
    // from row 0 to row 1, and bring later text into view. The position must stay exactly as it
    // was set.
    console_print("XYZ\n\n%s\n%d", std::string(300, '#').c_str(), 42);
    EXPECT_EQ(all_rows(), before);
    EXPECT_TRUE(screen_cursor_off_screen());
    EXPECT_EQ(screen_cursor_row(), GetParam().row);
    EXPECT_EQ(screen_cursor_col(), GetParam().col);
    console_goto(2, 3);
    console_print("ok");
    EXPECT_EQ(row_bytes(2).substr(2, 2), "ok");
    expect_cursor(2, 5);
}

// Rows 0 and 26 and columns 0 and 81 each pass an edge by one, and column 81 must not be taken as
// a wrap. The last two cases use both ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Positions, ConsoleOffScreenTest,
                         ::testing::Values(off_screen_case{.row = 0, .col = 1}, off_screen_case{.row = 26, .col = 1},
                                           off_screen_case{.row = 1, .col = 0}, off_screen_case{.row = 1, .col = 81},
                                           off_screen_case{.row = 25, .col = 81}, off_screen_case{.row = -1, .col = 40},
                                           off_screen_case{.row = -32768, .col = 32767},
                                           off_screen_case{.row = 32767, .col = -32768}));

TEST_F(ConsoleTest, CornersOfTheScreenAreInside) {
    console_goto(1, 1);
    console_print("a");
    console_goto(25, 1);
    console_print("b");
    console_goto(1, 80);
    console_print("c");
    EXPECT_EQ(screen_char(1, 1), 'a');
    EXPECT_EQ(screen_char(25, 1), 'b');
    EXPECT_EQ(screen_char(1, 80), 'c');
    // The "c" in column 80 wrapped at once. A character at row 25, column 80 would instead have
    // scrolled "a" away.
    expect_cursor(2, 1);
}

TEST_F(ConsoleTest, ReadsOutsideTheScreenGiveBlanks) {
    // With letters on the screen, a column 81 read as the first cell of row 2 would not come back
    // blank.
    fill_pattern();
    EXPECT_EQ(screen_char(0, 1), ' ');
    EXPECT_EQ(screen_char(26, 1), ' ');
    EXPECT_EQ(screen_char(1, 0), ' ');
    EXPECT_EQ(screen_char(1, 81), ' ');
    EXPECT_EQ(row_bytes(0), std::string(SCREEN_COLS, ' '));
}

TEST_F(ConsoleTest, ControlBytesAndHighCodesAreStoredAsCodes) {
    console_goto(1, 1);
    // The zero has to come from an argument, since in the format it would end the string. Each of
    // these 13 codes takes one cell, so the cursor ends in column 14.
    console_print("\x1b[2J\r\t\b\x7f\x80\xb3\xff%c!", 0);
    const std::string expected = "\x1b[2J\r\t\b\x7f\x80\xb3\xff" + std::string(1, '\0') + "!";
    EXPECT_EQ(row_bytes(1).substr(0, expected.size()), expected);
    expect_cursor(1, static_cast<int>(expected.size()) + 1);
}

TEST_F(ConsoleTest, DumpShowsCp437GlyphsAsUtf8AndNothingRaw) {
    console_goto(1, 1);
    console_print("\x1b]0;title\x07\r\t\b|\x7f\x80\xb3\xc4\xe0\xfe");
    console_goto(2, 3);
    console_print("A%cB", 0);
    // "en" fills columns 79 and 80 and "d" wraps to row 25. The 21 bare newlines expected below
    // are the empty rows 3 to 23.
    console_goto(24, 79);
    console_print("end");
    const std::string text = dump();
    EXPECT_EQ(text, "←]0;title•♪○◘|⌂Ç│─α■\n"
                    "  A B\n" +
                        std::string(21, '\n') + std::string(78, ' ') + "en\nd\n");
    // The bytes of a UTF-8 sequence are negative where char is signed, so they are compared as
    // unsigned.
    for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= ' ' || c == '\n') << int(c);
}

TEST_F(ConsoleTest, DumpHasTwentyFiveLinesWithTrailingBlanksCut) {
    console_goto(1, 1);
    console_print("x   ");
    console_goto(3, 1);
    // The dump shows code 0 as a blank, so a row holding nothing else is cut to an empty line.
    console_print("%c%c", 0, 0);
    const std::string text = dump();
    EXPECT_EQ(text, "x\n" + std::string(24, '\n'));
}

TEST_F(ConsoleTest, LogFormatCutsAndPadsTo78Columns) {
    fill_pattern();
    const char column80 = static_cast<char>(screen_char(23, 80));
    console_goto(23, 1);
    // The precision cuts at 78, the width pads to 78, and the space makes 79. The cursor stops in
    // column 80, so that cell keeps its old character and the newline moves one row, not two.
    console_print("%-78.78s \n", "$GPZDA,1");
    EXPECT_EQ(row_bytes(23), "$GPZDA,1" + std::string(71, ' ') + column80);
    expect_cursor(24, 1);

    std::string longer(120, 'q');
    // Index 77 is the 78th character, the last one the precision lets through.
    longer[77] = 'L';
    console_goto(23, 1);
    console_print("%-78.78s \n", longer.c_str());
    EXPECT_EQ(row_bytes(23), longer.substr(0, 78) + " " + column80);
}

TEST_F(ConsoleTest, NumberFormatsOfTheScreens) {
    console_goto(1, 1);
    // A width is only a minimum: the first number needs ten characters and gets them all.
    console_print("%9.4f %9.4f\n", -3345.1234, 4807.038);
    console_print("%i/%2i/%2i %02d:%02d:%02d\n", 3, 7, 4, 5, 6, 7);
    console_print(" %12s  %4.4f %8.4f\n", "HOME", 1.5, -2.25);
    EXPECT_EQ(row_text(1), "-3345.1234 4807.0380");
    EXPECT_EQ(row_text(2), "3/ 7/ 4 05:06:07");
    EXPECT_EQ(row_text(3), "         HOME  1.5000  -2.2500");
}

TEST_F(ConsoleTest, HugeFloatReachesTheScreenWhole) {
    console_goto(1, 1);
    console_print("%f", 1e308);
    // 309 digits, the point and six decimals: 316 characters, rows 1 to 4.
    expect_cursor(4, 77);
    EXPECT_EQ(row_bytes(1).substr(0, 26), "10000000000000000109790636");
    // The point is character 310, and 310 less three full rows of 80 is column 70, index 69.
    EXPECT_EQ(row_bytes(4).substr(69, 7), ".000000");
    console_goto(1, 1);
    console_print("%f", -1.7976931348623157e308);
    expect_cursor(4, 78);
    EXPECT_EQ(row_bytes(1).substr(0, 4), "-179");
}

TEST_F(ConsoleTest, WidthLargerThanAnyBufferIsPrintedInFull) {
    console_goto(1, 1);
    // 5000 is 62 full rows and 40 characters, so the digit lands in column 40.
    console_print("%5000d", 7);
    // 5000 characters from row 1 scroll the screen; the last 40 end on row 25.
    EXPECT_EQ(row_text(25), std::string(39, ' ') + "7");
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(row_text(row), "") << "row " << row;
    expect_cursor(25, 41);
}

// What the present hook sees of the screen when it is called.
int present_calls = 0;
std::uint8_t presented_char = 0;
// The hook takes no arguments and returns nothing, so what it saw is passed through these globals,
// and a test must zero the count first.
void count_present() {
    ++present_calls;
    presented_char = screen_char(1, 1);
}

TEST_F(ConsoleTest, EachCallIsPresentedOnceWithItsOutput) {
    present_calls = 0;
    console_set_present(count_present);
    console_clear();
    EXPECT_EQ(present_calls, 1);
    console_goto(1, 1);
    EXPECT_EQ(present_calls, 2);
    // Longer than the formatter's buffer: still one present, at the end.
    console_print("Q%s", std::string(3000, 'k').c_str());
    EXPECT_EQ(present_calls, 3);
    // The 3001 characters need 38 rows, so "Q" has scrolled off by the end. A present made before
    // the scrolling would have seen it in the corner.
    EXPECT_EQ(presented_char, 'k');
    console_set_present(nullptr);
    console_goto(1, 1);
    console_print("no hook");
    EXPECT_EQ(present_calls, 3);
}

TEST_F(ConsoleTest, GenerationCountsChanges) {
    std::uint64_t start = screen_generation();
    console_goto(4, 4);
    std::uint64_t after_goto = screen_generation();
    EXPECT_GT(after_goto, start);
    console_print("x");
    EXPECT_GT(screen_generation(), after_goto);
    std::uint64_t after_print = screen_generation();
    // Printing nothing must not count as a change, unlike a goto, which does even though it writes
    // no cell.
    console_print("%s", "");
    EXPECT_EQ(screen_generation(), after_print);
}

}  // namespace
