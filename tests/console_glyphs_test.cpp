// Code page 437: the glyph table, its ASCII look-alikes and UTF-8 encoding.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/cp437.h"

namespace {

// Checks the code page conversions in both directions and the encoding of their glyphs for output.
// Hand-picked samples pin single codes to an exact glyph and look-alike, while loops over the
// whole table check properties that samples cannot show: distinct glyphs, printable characters and
// a round trip for the high half. The UTF-8 cases are independent of the table and sit at the
// edges where the encoded length changes. No state is shared, so the tests can run in any order.
struct glyph_case {
    int code;
    char32_t glyph;
    // Not unique, so it cannot be turned back into a code: 0xB3 and 0xBA both give '|'.
    char ascii;
};

class GlyphTest : public ::testing::TestWithParam<glyph_case> {};

TEST_P(GlyphTest, CodeShowsItsPcGlyph) {
    auto code = static_cast<std::uint8_t>(GetParam().code);
    EXPECT_EQ(cp437_glyph(code), GetParam().glyph);
    EXPECT_EQ(cp437_ascii(code), GetParam().ascii);
}

// There is no name generator, so a failing sample is reported by its position in this list.
INSTANTIATE_TEST_SUITE_P(
    Samples, GlyphTest,
    ::testing::Values(
        glyph_case{.code = 0x00, .glyph = U' ', .ascii = ' '}, glyph_case{.code = 0x01, .glyph = U'☺', .ascii = 'o'},
        glyph_case{.code = 0x07, .glyph = U'•', .ascii = '*'}, glyph_case{.code = 0x0A, .glyph = U'◙', .ascii = '#'},
        glyph_case{.code = 0x0D, .glyph = U'♪', .ascii = '?'}, glyph_case{.code = 0x18, .glyph = U'↑', .ascii = '^'},
        glyph_case{.code = 0x1B, .glyph = U'←', .ascii = '<'}, glyph_case{.code = 0x1F, .glyph = U'▼', .ascii = 'v'},
        glyph_case{.code = 0x20, .glyph = U' ', .ascii = ' '}, glyph_case{.code = 0x41, .glyph = U'A', .ascii = 'A'},
        glyph_case{.code = 0x7E, .glyph = U'~', .ascii = '~'}, glyph_case{.code = 0x7F, .glyph = U'⌂', .ascii = '^'},
        glyph_case{.code = 0x80, .glyph = U'Ç', .ascii = 'C'}, glyph_case{.code = 0x82, .glyph = U'é', .ascii = 'e'},
        glyph_case{.code = 0x8E, .glyph = U'Ä', .ascii = 'A'}, glyph_case{.code = 0x9E, .glyph = U'₧', .ascii = 'P'},
        glyph_case{.code = 0xB0, .glyph = U'░', .ascii = '#'}, glyph_case{.code = 0xB3, .glyph = U'│', .ascii = '|'},
        glyph_case{.code = 0xBA, .glyph = U'║', .ascii = '|'}, glyph_case{.code = 0xC4, .glyph = U'─', .ascii = '-'},
        glyph_case{.code = 0xC5, .glyph = U'┼', .ascii = '+'}, glyph_case{.code = 0xCD, .glyph = U'═', .ascii = '-'},
        glyph_case{.code = 0xDA, .glyph = U'┌', .ascii = '+'}, glyph_case{.code = 0xDB, .glyph = U'█', .ascii = '#'},
        glyph_case{.code = 0xE1, .glyph = U'ß', .ascii = 'B'}, glyph_case{.code = 0xE6, .glyph = U'µ', .ascii = 'u'},
        glyph_case{.code = 0xF8, .glyph = U'°', .ascii = 'o'}, glyph_case{.code = 0xFD, .glyph = U'²', .ascii = '2'},
        glyph_case{.code = 0xFF, .glyph = U'\u00A0', .ascii = ' '}));

TEST(GlyphTable, EveryCodeHasItsOwnPrintableGlyph) {
    // Only the blank cell (0) and the space look the same.
    std::set<char32_t> seen;
    for (int code = 0; code < CP437_CODES; ++code) {
        char32_t glyph = cp437_glyph(static_cast<std::uint8_t>(code));
        // Rules out the control ranges below 0x20 and from 0x7F to 0x9F. The no-break space of
        // code 0xFF, U+00A0, lies just above them and passes.
        EXPECT_TRUE(glyph >= U' ' && glyph != U'\x7f' && !(glyph >= U'\x80' && glyph < U'\xa0'))
            << "code " << code << " shows a control character";
        // Code 0 shows a space as 0x20 does, so putting it in the set would make 0x20 count as a
        // repeat.
        if (code != 0) {
            EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
        }
    }
}

TEST(GlyphTable, AsciiLookAlikesArePrintable) {
    for (int code = 0; code < CP437_CODES; ++code) {
        char c = cp437_ascii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(c >= ' ' && c <= '~') << "code " << code;
    }
}

TEST(GlyphTable, TypedUnicodeCharactersMapBackToHighCodes) {
    EXPECT_EQ(cp437_from_unicode(U'é'), 0x82);
    EXPECT_EQ(cp437_from_unicode(U'α'), 0xE0);
    EXPECT_EQ(cp437_from_unicode(U'\u00A0'), 0xFF);
    // The round trip can only hold because no two codes share a glyph; with a repeat, one of the
    // two would come back as the other.
    for (int code = 128; code < CP437_CODES; ++code) {
        EXPECT_EQ(cp437_from_unicode(cp437_glyph(static_cast<std::uint8_t>(code))), code);
    }
    // Only the high half is typed this way: ASCII and the PC's symbols for
    // control codes are not.
    EXPECT_EQ(cp437_from_unicode(U'A'), -1);
    EXPECT_EQ(cp437_from_unicode(U'☺'), -1);
    EXPECT_EQ(cp437_from_unicode(U'€'), -1);
}

struct utf8_case {
    char32_t glyph;
    // Ends at its NUL, so the expected length is implied and U+0000 could not be given as a case.
    const char* bytes;
};

class Utf8Test : public ::testing::TestWithParam<utf8_case> {};

TEST_P(Utf8Test, EncodesEachLength) {
    char out[UTF8_MAX_BYTES];
    int length = utf8_encode(GetParam().glyph, out);
    // The returned length sets the string's end, so the test does not count on a NUL after the
    // encoded bytes.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), GetParam().bytes);
}

// One byte reaches to U+007F, two to U+07FF, three to U+FFFF, and four go beyond. For é, 0xE9, the
// top bits 3 give 0xC0 + 3 = 0xC3 and the low six bits 0x29 give 0x80 + 0x29 = 0xA9.
INSTANTIATE_TEST_SUITE_P(Lengths, Utf8Test,
                         ::testing::Values(utf8_case{.glyph = U'A', .bytes = "A"},
                                           utf8_case{.glyph = U'\x7f', .bytes = "\x7f"},
                                           utf8_case{.glyph = U'\x80', .bytes = "\xc2\x80"},
                                           utf8_case{.glyph = U'é', .bytes = "\xc3\xa9"},
                                           utf8_case{.glyph = U'\u07ff', .bytes = "\xdf\xbf"},
                                           utf8_case{.glyph = U'\u0800', .bytes = "\xe0\xa0\x80"},
                                           utf8_case{.glyph = U'│', .bytes = "\xe2\x94\x82"},
                                           utf8_case{.glyph = U'\uffff', .bytes = "\xef\xbf\xbf"},
                                           utf8_case{.glyph = U'\U0001F600', .bytes = "\xf0\x9f\x98\x80"}));

}  // namespace
