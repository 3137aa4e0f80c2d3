// The sentence log's lookup of a sentence type by its first six characters:
// every identifier finds its own row, and nothing that differs from one in
// a single character, or ends inside it, finds any row but the bottom one.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/screen_fixture.h"

namespace {

struct known_type {
    const char* id;
    int row;  // with "3,2," as the fields after the identifier
};

// Rows for GSV and RTE follow the "2" at index 9: 50 - 42 and 50 - 33.
constexpr std::array<known_type, 16> KNOWN_TYPES{{
    {"$GPBOD", 3},
    {"$GPGGA", 4},
    {"$GPGLL", 5},
    {"$GPGSA", 6},
    {"$GPGSV", 8},
    {"$GPRMB", 10},
    {"$GPRMC", 11},
    {"$PGRMV", 12},
    {"$GPWPL", 12},
    {"$PGRME", 13},
    {"$PGRMM", 14},
    {"$PGRMZ", 15},
    {"$GPRTE", 17},
    {"$GPVTG", 20},
    {"$GPBWC", 21},
    {"$GPXTE", 22},
}};
constexpr int BOTTOM_ROW = 23;

// Whether the text begins with one of the identifiers.
bool is_known(const std::string& text) {
    for (const known_type& type : KNOWN_TYPES) {
        if (text.starts_with(type.id)) return true;
    }
    return false;
}

class SentenceLogLookupTest : public ScreenFixture {
protected:
    void SetUp() override { reset_monitor(SCREEN_LOG); }

    // The row that shows `sentence`, found by its text; 0 when none does.
    static int row_showing(const std::string& sentence) {
        screen_reset();
        render(sentence.c_str());
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            if (row(r).find(sentence) != std::string::npos) return r;
        }
        return 0;
    }
};

TEST_F(SentenceLogLookupTest, EveryIdentifierFindsItsRow) {
    for (const known_type& type : KNOWN_TYPES) {
        EXPECT_EQ(row_showing(std::string(type.id) + ",3,2,"), type.row) << type.id;
    }
}

TEST_F(SentenceLogLookupTest, OneCharacterOffGoesToTheBottomRow) {
    for (const known_type& type : KNOWN_TYPES) {
        for (std::size_t i = 0; i < 6; ++i) {
            for (char delta : {1, -1, 32, -128}) {
                std::string sentence = std::string(type.id) + ",3,2,";
                sentence[i] = static_cast<char>(sentence[i] + delta);
                // RMB and RMC are one apart: a known type is no near miss.
                if (is_known(sentence)) continue;
                EXPECT_EQ(row_showing(sentence), BOTTOM_ROW) << sentence;
            }
        }
    }
}

TEST_F(SentenceLogLookupTest, TextEndingInsideAnIdentifierGoesToTheBottomRow) {
    for (const known_type& type : KNOWN_TYPES) {
        for (std::size_t length = 1; length < 6; ++length) {
            const std::string sentence = std::string(type.id).substr(0, length);
            EXPECT_EQ(row_showing(sentence), BOTTOM_ROW) << sentence;
        }
    }
}

}  // namespace
