// The field parser: field positions, conversions, fixed texts, letters
// outside the vocabulary, and the checks on the targets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "monitor/nmea/nmea_parse.h"

namespace {

// The whole row must equal this text once its trailing blanks are cut.
constexpr char BAD_VALUE_ROW[] = "Bad value in nmea_parse";
constexpr double INF = std::numeric_limits<double>::infinity();

// What one target should hold after a parse: a value of its letter's type,
// or `keep` for a target that the parse must leave as it was.
struct expected {
    enum class kind : std::uint8_t { integer, real, character, text, keep };
    // Says which one of the value members below counts; the others stay at their defaults.
    kind what;
    long long integer = 0;
    double real = 0.0;
    char character = 0;
    const char* text = nullptr;

    // The constructors are implicit so that a case can list plain literals, and the literal's type
    // picks the kind. A real letter therefore needs a real literal: 5 instead of 5.0 would set
    // `integer`, leave `real` at 0.0, and the check would compare against 0.0.
    expected(int v) : what(kind::integer), integer(v) {}
    expected(double v) : what(kind::real), real(v) {}
    expected(char v) : what(kind::character), character(v) {}
    expected(const char* v) : what(kind::text), text(v) {}
    // Builds on an integer only because some constructor must run; the kind is then replaced and
    // the 0 is not looked at.
    static expected keep() {
        expected e(0);
        e.what = kind::keep;
        return e;
    }
};

// Must stand above the case tables, which copy it: objects in one file are initialized from top to
// bottom.
const expected KEEP = expected::keep();

// Values that every target holds before the parse.
constexpr std::int32_t SENTINEL_INT = 7777;
// Small enough for 16 bits and exact in both float and double, so one number serves every numeric
// target.
constexpr double SENTINEL_REAL = 7777.0;
constexpr char SENTINEL_CHAR = '?';
// Nine characters and a NUL make ten bytes, more than the seven that "H" writes, so these targets
// are large enough for both fixed texts.
constexpr char SENTINEL_TEXT[] = "?????????";

struct parse_case {
    const char* name;
    const char* text;  // the fields, read from here on (may hold a NUL)
    const char* format;
    // Letters that must store nothing need an entry too, namely KEEP, because the list is matched
    // to the format by position.
    std::vector<expected> want;  // one per letter
    int messages = 0;            // "Bad value" lines printed
};

// Failure messages name the case.
void PrintTo(const parse_case& c, std::ostream* os) { *os << c.name; }

// One target of each type per letter, pre-set to the sentinels.
struct target_bank {
    // An upper limit on the letters in one format, which the test checks before it hands out
    // targets.
    static constexpr std::size_t SLOTS = 24;
    // The arrays run in parallel: the letter at position i uses slot i of the one array that has
    // its type, and slot i of the others stays unused.
    std::int32_t int32[SLOTS];
    std::int16_t int16[SLOTS];
    double real64[SLOTS];
    float real32[SLOTS];
    char character[SLOTS];
    char text[SLOTS][sizeof SENTINEL_TEXT];

    target_bank() {
        for (std::size_t i = 0; i < SLOTS; ++i) {
            int32[i] = SENTINEL_INT;
            int16[i] = static_cast<std::int16_t>(SENTINEL_INT);
            real64[i] = SENTINEL_REAL;
            real32[i] = static_cast<float>(SENTINEL_REAL);
            character[i] = SENTINEL_CHAR;
            // The size includes the NUL, so all ten bytes are known and can be compared later with
            // memcmp.
            std::memcpy(text[i], SENTINEL_TEXT, sizeof SENTINEL_TEXT);
        }
    }

    // The target that letter `letter` at position `i` gets: its own type, and
    // an integer for a letter outside the vocabulary.
    parse_target target_for(char letter, std::size_t i) {
        // This mapping and the one in check_target must agree. A letter added to one of them alone
        // would be checked in an array that the parser was not given.
        switch (letter) {
        case 'D':
        case 'T':
            return make_target(&int32[i]);
        case 'i':
            return make_target(&int16[i]);
        case 'g':
        case 'P':
            return make_target(&real64[i]);
        case 'f':
            return make_target(&real32[i]);
        case 'c':
            return make_target(&character[i]);
        case 'H':
        case 's':
            // Takes the address of the whole array, not of its first character, so the type still
            // carries the size that the parser needs for its fit check.
            return make_target(&text[i]);
        default:
            // A valid integer target, so that a write made for an unknown letter would change the
            // sentinel and be noticed.
            return make_target(&int32[i]);
        }
    }
};

// Rows of the screen that hold the parser's message.
int bad_value_rows() {
    int count = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        // One byte more than the row is wide, for the NUL that the string constructor below relies
        // on.
        char bytes[SCREEN_COLS + 1];
        screen_row_bytes(row, bytes);
        std::string text(bytes);
        // On a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the whole
        // text is erased and the row does not match.
        text.erase(text.find_last_not_of(' ') + 1);
        count += text == BAD_VALUE_ROW ? 1 : 0;
    }
    return count;
}

// Check letter `i`'s target against what it should hold.
void check_target(const target_bank& bank, char letter, std::size_t i, const expected& want) {
    SCOPED_TRACE(testing::Message() << "letter " << i << " '" << letter << "'");
    const bool keep = want.what == expected::kind::keep;
    switch (letter) {
    case 'D':
    case 'T':
        EXPECT_EQ(bank.int32[i], keep ? SENTINEL_INT : want.integer);
        break;
    case 'i':
        // The table lists the value after it was cut to 16 bits, so nothing is converted here: for
        // "70000" it holds 4464.
        EXPECT_EQ(bank.int16[i], keep ? static_cast<std::int16_t>(SENTINEL_INT) : want.integer);
        break;
    case 'g':
    case 'P':
        EXPECT_EQ(bank.real64[i], keep ? SENTINEL_REAL : want.real);
        break;
    case 'f':
        // Cases list reals as double, so the wanted value is rounded to float here. Without that,
        // 22.4 would not equal the stored float.
        EXPECT_EQ(bank.real32[i], static_cast<float>(keep ? SENTINEL_REAL : want.real));
        break;
    case 'c':
        EXPECT_EQ(bank.character[i], keep ? SENTINEL_CHAR : want.character);
        break;
    case 'H':
    case 's':
        if (keep) {
            // Compares the whole buffer, because a string comparison would stop at the first NUL
            // and miss a change behind it.
            EXPECT_EQ(std::memcmp(bank.text[i], SENTINEL_TEXT, sizeof SENTINEL_TEXT), 0);
        } else {
            EXPECT_STREQ(bank.text[i], want.text);
        }
        break;
    default:
        // Guards against a mistake in a table: a value listed for an unknown letter fails here
        // instead of being passed over.
        ASSERT_TRUE(keep) << "a letter outside the vocabulary writes nothing";
        EXPECT_EQ(bank.int32[i], SENTINEL_INT);
        break;
    }
}

class ParseCase : public testing::TestWithParam<parse_case> {
protected:
    // The messages are counted on the screen, so rows left by an earlier case would be counted
    // again.
    void SetUp() override { screen_reset(); }
};

// Gives every letter a sentinel target, parses once, and then checks each slot and the number of
// messages. One run thus covers both what was stored and what was left alone.
TEST_P(ParseCase, StoresEachLettersField) {
    const parse_case& c = GetParam();
    const std::size_t letters = std::strlen(c.format);
    // Both checks must come before the loops, which index the wanted values and the bank's slots
    // by letter position.
    ASSERT_EQ(c.want.size(), letters) << "the case lists one value per letter";
    ASSERT_LE(letters, target_bank::SLOTS);

    target_bank bank;
    std::vector<parse_target> targets;
    for (std::size_t i = 0; i < letters; ++i) {
        // The targets point into `bank` and follow the order of the format, so the bank must
        // outlive the parse.
        targets.push_back(bank.target_for(c.format[i], i));
    }
    nmea_parse_targets(c.text, c.format, targets);

    for (std::size_t i = 0; i < letters; ++i) {
        check_target(bank, c.format[i], i, c.want[i]);
    }
    EXPECT_EQ(bad_value_rows(), c.messages);
}

// Fields as the decoders hand them over: the text behind the header's comma.
const parse_case position_cases[] = {
    {.name = "fields_in_order",
     .text = "123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
     .format = "TcPPffDfc",
     .want = {123519, 'A', 4807.038, 1131.0, 22.4, 84.4, 230394, 3.1, 'W'}},
    {.name = "text_starts_with_star_int", .text = "*4A", .format = "ii", .want = {0, KEEP}},
    {.name = "text_starts_with_star_char", .text = "*4A", .format = "ci", .want = {'*', KEEP}},
    {.name = "text_starts_with_star_texts", .text = "*4A", .format = "Hs", .want = {"$XXXXX", KEEP}},
    {.name = "text_starts_with_star_time", .text = "*4A", .format = "si", .want = {"tim", KEEP}},
    {.name = "text_starts_with_star_real", .text = "*4A", .format = "fg", .want = {0.0, KEEP}},
    // "P" steps over the "*" to the checksum and then runs on to the end.
    {.name = "text_starts_with_star_position", .text = "*4A", .format = "Pi", .want = {0.0, 0}},
    {.name = "empty_middle_fields",
     .text = "1,,3,,5,,x,,7.5",
     .format = "iiiciciig",
     .want = {1, 0, 3, ',', 5, ',', 0, 0, 7.5}},
    {.name = "empty_middle_reals", .text = "1.5,,2.5,,4.5", .format = "gfgfg", .want = {1.5, 0.0, 2.5, 0.0, 4.5}},
    {.name = "empty_field_before_star_keeps_the_rest",
     .text = "1,2,*7F",
     .format = "iiiic",
     .want = {1, 2, KEEP, KEEP, KEEP}},
    {.name = "empty_middle_then_empty_before_star", .text = "1,,*7F", .format = "iii", .want = {1, 0, KEEP}},
    {.name = "field_ended_by_star_stops", .text = "1,2*7F", .format = "iii", .want = {1, 2, KEEP}},
    {.name = "no_star_runs_to_end_of_format",
     .text = "1,2",
     .format = "iiiTgfcHs",
     .want = {1, 2, 0, 0, 0.0, 0.0, '\0', "$XXXXX", "tim"}},
    {.name = "empty_text_runs_to_end_of_format", .text = "", .format = "icP", .want = {0, '\0', 0.0}},
    {.name = "never_past_the_nul", .text = "12\0,34,56*00", .format = "iii", .want = {12, 0, 0}},
    {.name = "char_takes_first_character", .text = "AV,N", .format = "cc", .want = {'A', 'N'}},
    {.name = "texts_whatever_the_field_holds", .text = "$GPGGA,12:00,x", .format = "Hsi", .want = {"$XXXXX", "tim", 0}},
};

const parse_case hemisphere_cases[] = {
    {.name = "south", .text = "4807.038,S,7", .format = "Pi", .want = {-4807.038, 7}},
    {.name = "west", .text = "01131.000,W,7", .format = "Pi", .want = {-1131.0, 7}},
    {.name = "north", .text = "4807.038,N,7", .format = "Pi", .want = {4807.038, 7}},
    {.name = "east", .text = "01131.000,E,7", .format = "Pi", .want = {1131.0, 7}},
    {.name = "lower_case_s", .text = "4807.038,s,7", .format = "Pi", .want = {4807.038, 7}},
    {.name = "lower_case_w", .text = "01131.000,w,7", .format = "Pi", .want = {1131.0, 7}},
    {.name = "first_character_counts", .text = "4807.038,South,7", .format = "Pi", .want = {-4807.038, 7}},
    {.name = "empty_hemisphere_consumes_both", .text = "4807.038,,7", .format = "Pi", .want = {4807.038, 7}},
    {.name = "negative_number_south", .text = "-12.5,S", .format = "P", .want = {12.5}},
    {.name = "two_positions", .text = "4807.038,S,01131.000,W,3", .format = "PPi", .want = {-4807.038, -1131.0, 3}},
    // The first checksum character is taken as the hemisphere; the parse
    // then goes on from there.
    {.name = "number_ended_by_star_checksum", .text = "4807.038*1F", .format = "Pic", .want = {4807.038, 0, '\0'}},
    {.name = "number_ended_by_star_then_s", .text = "4807.038*S1,7", .format = "Pi", .want = {-4807.038, 7}},
    {.name = "hemisphere_ended_by_star", .text = "4807.038,S*1F", .format = "Pi", .want = {-4807.038, KEEP}},
    {.name = "empty_hemisphere_before_star", .text = "4807.038,*1F", .format = "Pi", .want = {4807.038, KEEP}},
    {.name = "number_ended_by_end_of_text", .text = "4807.038\0S,7", .format = "Pi", .want = {4807.038, 0}},
    {.name = "huge_south", .text = "1e999,S", .format = "P", .want = {-INF}},
};

// Too many digits wrap instead of stopping at a limit. "i" keeps the low 16 bits, so 70000 becomes
// 70000 - 65536 = 4464; "D" keeps the low 32, so 4294967297 becomes 1. The lowest value is written
// as -2147483647 - 1 because 2147483648 does not fit an int, and a wider integer type would match
// no constructor of `expected` unambiguously.
const parse_case integer_cases[] = {
    {.name = "time_with_fraction", .text = "123519.50", .format = "T", .want = {123519}},
    {.name = "date_leading_zero", .text = "010203", .format = "D", .want = {10203}},
    {.name = "short_low_16_bits", .text = "70000", .format = "i", .want = {4464}},
    {.name = "short_negative_low_16_bits", .text = "-70000", .format = "i", .want = {-4464}},
    {.name = "short_wraps_to_negative", .text = "32768", .format = "i", .want = {-32768}},
    {.name = "long_wraps_at_2_31", .text = "2147483648", .format = "D", .want = {-2147483647 - 1}},
    {.name = "long_wraps_at_2_32", .text = "4294967297", .format = "D", .want = {1}},
    {.name = "long_wraps_many_digits", .text = "99999999999999999999", .format = "D", .want = {1661992959}},
    {.name = "blanks_tabs_and_plus", .text = " \t+42x", .format = "T", .want = {42}},
    {.name = "minus", .text = "-17", .format = "D", .want = {-17}},
    {.name = "newline_is_not_skipped", .text = "\n12", .format = "D", .want = {0}},
    {.name = "sign_alone", .text = "-,5", .format = "Di", .want = {0, 5}},
    {.name = "two_signs", .text = "--5", .format = "D", .want = {0}},
    {.name = "stops_at_non_digit", .text = "12-3", .format = "i", .want = {12}},
    {.name = "letters", .text = "abc", .format = "i", .want = {0}},
    {.name = "exponent_not_read", .text = "1e3", .format = "D", .want = {1}},
};

// The words and the hexadecimal form are not numbers here: "0x1p3" gives the 0 in front of the
// "x". Range is judged on the finished value and not on the exponent alone, so 0.0000001e309 is
// 1e302 although 1e309 would be infinite. Unlike the integers, reals also skip line ends in front
// of the number.
const parse_case floating_cases[] = {
    {.name = "nan", .text = "nan", .format = "g", .want = {0.0}},
    {.name = "inf", .text = "inf,-inf", .format = "gf", .want = {0.0, 0.0}},
    {.name = "infinity", .text = "infinity", .format = "g", .want = {0.0}},
    {.name = "hexadecimal", .text = "0x1p3", .format = "g", .want = {0.0}},
    {.name = "too_large", .text = "1e999", .format = "g", .want = {INF}},
    {.name = "too_large_negative", .text = "-1e999", .format = "g", .want = {-INF}},
    {.name = "too_large_exponent_digits", .text = "1e99999999999999999999", .format = "g", .want = {INF}},
    {.name = "small_mantissa_large_exponent", .text = "0.0000001e309", .format = "g", .want = {1e302}},
    {.name = "too_small", .text = "1e-999,-1e-999", .format = "gg", .want = {0.0, 0.0}},
    {.name = "subnormal", .text = "4e-320", .format = "g", .want = {4e-320}},
    {.name = "sign_alone", .text = "-", .format = "g", .want = {0.0}},
    {.name = "e_without_digits", .text = "1e", .format = "g", .want = {1.0}},
    {.name = "e_sign_without_digits", .text = "1e+,2E-", .format = "gf", .want = {1.0, 2.0}},
    {.name = "exponents", .text = "1e+2,15E-1,-2.5e3", .format = "gfg", .want = {100.0, 1.5, -2500.0}},
    {.name = "point_forms", .text = ".5,5.,.,+.5e-1", .format = "gggg", .want = {0.5, 5.0, 0.0, 0.05}},
    {.name = "white_space", .text = " \t\n\r2.25", .format = "g", .want = {2.25}},
    {.name = "stops_at_non_number", .text = "12.5.3,3-4", .format = "gg", .want = {12.5, 3.0}},
    {.name = "position_notation_kept", .text = "4916.45", .format = "g", .want = {4916.45}},
    {.name = "many_digits",
     .text = "0.1000000000000000000000000000000000000000000000000001",
     .format = "g",
     .want = {0.1}},
    {.name = "single_precision", .text = "0.1", .format = "f", .want = {0.1}},
    {.name = "single_too_large", .text = "1e39,-1e39,1e999", .format = "fff", .want = {INF, -INF, INF}},
    // Round to nearest: below half a step above the largest float it stays
    // the largest float, from there on it is infinity.
    {.name = "single_largest",
     .text = "3.4028235e38,-3.4028235e38",
     .format = "ff",
     .want = {static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX)}},
    {.name = "single_rounds_up_to_infinity", .text = "3.4028236e38", .format = "f", .want = {INF}},
};

// An unknown letter still uses up its field, so "ixi" on "1,2,3" puts 3 in the last target. No
// message appears for "1,*", because the parse stops at the "*" before it looks at the letter. The
// small "p" takes one field where "P" takes two, so the "i" behind it reads "S" and stores 0.
const parse_case unknown_letter_cases[] = {
    {.name = "in_the_middle", .text = "1,2,3", .format = "ixi", .want = {1, KEEP, 3}, .messages = 1},
    {.name = "twice_in_one_call", .text = "1,2,3,4", .format = "iQiZ", .want = {1, KEEP, 3, KEEP}, .messages = 2},
    {.name = "same_letter_twice", .text = "1,2,3", .format = "xxi", .want = {KEEP, KEEP, 3}, .messages = 2},
    {.name = "at_the_end_of_text", .text = "", .format = "yi", .want = {KEEP, 0}, .messages = 1},
    {.name = "before_star", .text = "1,*", .format = "ix", .want = {1, KEEP}, .messages = 0},
    {.name = "lower_case_p", .text = "4807.038,S,5", .format = "pi", .want = {KEEP, 0}, .messages = 1},
};

// Names must be unique within one table but may repeat across tables, as "sign_alone" does,
// because each suite below has its own prefix. GoogleTest accepts letters, digits and underscores
// in them, but no blanks.
std::string case_name(const testing::TestParamInfo<parse_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Positions, ParseCase, testing::ValuesIn(position_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Hemispheres, ParseCase, testing::ValuesIn(hemisphere_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Integers, ParseCase, testing::ValuesIn(integer_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Reals, ParseCase, testing::ValuesIn(floating_cases), case_name);
INSTANTIATE_TEST_SUITE_P(UnknownLetters, ParseCase, testing::ValuesIn(unknown_letter_cases), case_name);

class ParseTargets : public testing::Test {
protected:
    void SetUp() override { screen_reset(); }
};

TEST_F(ParseTargets, EmptyFormatWritesNothing) {
    std::int32_t spare = SENTINEL_INT;
    const parse_target targets[] = {make_target(&spare)};
    // Covers both entry points: the tagged call gets a target that no letter uses, and the typed
    // call gets none.
    nmea_parse_targets("12,34", "", targets);
    nmea_parse("12,34", "");
    EXPECT_EQ(spare, SENTINEL_INT);
    EXPECT_EQ(bad_value_rows(), 0);
}

TEST_F(ParseTargets, TypedCallsFillTheirTargets) {
    std::int32_t time = 0;
    char status = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    float speed = 0.0F;
    std::int16_t count = 0;
    // Six letters cover eight fields, since each "P" also takes the hemisphere behind its number.
    // The text has no "*", so the end of the text closes the last field.
    nmea_parse("092750.000,A,5321.6802,N,00630.3372,W,0.02,12", "TcPPfi", &time, &status, &latitude, &longitude, &speed,
               &count);
    EXPECT_EQ(time, 92750);
    EXPECT_EQ(status, 'A');
    EXPECT_EQ(latitude, 5321.6802);
    EXPECT_EQ(longitude, -630.3372);
    EXPECT_EQ(speed, 0.02F);
    EXPECT_EQ(count, 12);
}

TEST_F(ParseTargets, FixedTextsWriteSevenAndFourBytes) {
    char header[10];
    char stamp[6];
    // The buffers are larger than the fixed texts, and the filler shows exactly where each write
    // ended.
    std::memset(header, SENTINEL_CHAR, sizeof header);
    std::memset(stamp, SENTINEL_CHAR, sizeof stamp);
    nmea_parse("GPRMC,123519", "Hs", &header, &stamp);
    // "H" stores its fixed text and not the "GPRMC" of the field. Seven bytes are written with the
    // NUL, and the three behind them must still be filler.
    EXPECT_EQ(std::memcmp(header, "$XXXXX\0???", sizeof header), 0);
    EXPECT_EQ(std::memcmp(stamp, "tim\0??", sizeof stamp), 0);
}

// A tagged target that does not fit its letter is never written through; it
// counts as a letter the parser does not know, and the fields stay aligned.
TEST_F(ParseTargets, MismatchedTargetIsNotWritten) {
    std::int32_t wide = SENTINEL_INT;
    std::int16_t after = 0;
    char small_text[6];
    std::memset(small_text, SENTINEL_CHAR, sizeof small_text);
    std::int32_t date = SENTINEL_INT;
    const parse_target targets[] = {
        make_target(&wide),        // "i" needs 16 bits
        make_target(&after),       //
        make_target(&small_text),  // "H" needs 7 bytes
        {.type = target_type::int32, .where = nullptr, .size = sizeof(std::int32_t)},
        make_target(&date),                                      //
        {.type = target_type::text, .where = &date, .size = 4},  // "g" needs a double
    };
    // The second "i" gets 6 and the second "D" gets 8, although the letters in front of them store
    // nothing. Fields 5, x, 7 and 9 are each read past and reported.
    nmea_parse_targets("5,6,x,7,8,9", "iiHDDg", targets);
    EXPECT_EQ(wide, SENTINEL_INT);
    EXPECT_EQ(after, 6);
    EXPECT_EQ(std::memcmp(small_text, "??????", sizeof small_text), 0);
    // The rejected "g" target points at this same variable, so the 8 also proves that the 9 behind
    // it was not written there.
    EXPECT_EQ(date, 8);
    EXPECT_EQ(bad_value_rows(), 4);
}

// Running out of targets ends the parse quietly. No message is printed, unlike for a target that
// does not fit its letter.
TEST_F(ParseTargets, FormatLongerThanTargetsStopsAtTheLastTarget) {
    std::int16_t first = 0;
    std::int16_t second = 0;
    const parse_target targets[] = {make_target(&first), make_target(&second)};
    nmea_parse_targets("1,2,3,4", "iiii", targets);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(bad_value_rows(), 0);
}

// The typed calls only compile when each target has its letter's type.
static_assert(format_fits<std::int32_t, char, double, double, float, float, std::int32_t, float, char>("TcPPffDfc"));
// Seven and four bytes are the smallest sizes accepted, and a larger array such as char[80] also
// fits.
static_assert(format_fits<char[7], char[4], char[80]>("HsH"));
static_assert(format_fits<>(""));
// Letters outside the vocabulary accept any type, even const or void, because nothing is written
// through their targets.
static_assert(format_fits<const long, void>("xy"));
// From here on come the combinations that must be refused. Widths and types have to match exactly,
// since the parser writes through the pointer in the letter's own type.
static_assert(!format_fits<std::int32_t>("i"));
static_assert(!format_fits<std::int16_t>("D"));
static_assert(!format_fits<float>("g"));
static_assert(!format_fits<double>("f"));
static_assert(!format_fits<unsigned char>("c"));
static_assert(!format_fits<const std::int32_t>("T"));
// One byte short of "$XXXXX" with its NUL; char[3] below is one short of "tim" in the same way.
static_assert(!format_fits<char[6]>("H"));
static_assert(!format_fits<char[3]>("s"));
static_assert(!format_fits<char>("s"));
// The number of targets must equal the number of letters, in both directions. The typed call is
// stricter here than the tagged one, which stops at the last target.
static_assert(!format_fits<std::int16_t, std::int16_t>("i"));
static_assert(!format_fits<std::int16_t>("ii"));
static_assert(!format_fits<std::int16_t>(""));

}  // namespace
