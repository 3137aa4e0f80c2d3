// The sentence log: one row per known sentence type, rewritten in place by
// each sentence of that type; everything else shares the bottom row.
#include <array>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "core/monitor_state.h"

namespace {

// Sentence types are told apart by their first six characters.
constexpr std::size_t SENTENCE_ID_LENGTH = 6;
// GSV and RTE carry their message number as the second field, whose first
// character stands at this index when the message count has one digit.
constexpr int MESSAGE_NUMBER_INDEX = 9;

constexpr std::int16_t LOG_COLUMN = 1;
constexpr std::int16_t FALLBACK_ROW = 23;
constexpr const char* FALLBACK_FORMAT = "%-78.78s \n";

struct log_entry {
    const char* id;
    // The fixed row, or 0 when the row follows the message number.
    std::int16_t row;
    // For rows that follow the message number: the row is the code of the
    // character at MESSAGE_NUMBER_INDEX minus this.
    std::int16_t message_row_offset;
    const char* format;
};

constexpr const char* QUOTED = "\"%s\"    \n";

// Searched in this order; the first match gives the row and the format.
constexpr std::array<log_entry, 16> log_table{{
    {"$GPBOD", 3, 0, QUOTED},
    {"$GPGGA", 4, 0, QUOTED},
    {"$GPGLL", 5, 0, QUOTED},
    {"$GPGSA", 6, 0, QUOTED},
    {"$GPGSV", 0, 42, "F5  %s  \n"},
    {"$GPRMB", 10, 0, QUOTED},
    {"$GPRMC", 11, 0, QUOTED},
    {"$PGRMV", 12, 0, "\"%s\"  \n"},
    {"$GPWPL", 12, 0, "F8  %s  \n"},
    {"$PGRME", 13, 0, QUOTED},
    {"$PGRMM", 14, 0, QUOTED},
    {"$PGRMZ", 15, 0, QUOTED},
    {"$GPRTE", 0, 33, QUOTED},
    {"$GPVTG", 20, 0, QUOTED},
    {"$GPBWC", 21, 0, QUOTED},
    {"$GPXTE", 22, 0, QUOTED},
}};

// Whether two texts are equal, for the checks on the table.
constexpr bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether every identifier in the table is a full six characters long.
constexpr bool all_ids_full_length()
{
    for (const log_entry& entry : log_table) {
        std::size_t n = 0;
        while (entry.id[n] != '\0') {
            ++n;
        }
        if (n != SENTENCE_ID_LENGTH) {
            return false;
        }
    }
    return true;
}

static_assert(all_ids_full_length());
// PGRMV and WPL share row 12; each keeps its own format.
static_assert(same_text(log_table[7].id, "$PGRMV") && same_text(log_table[8].id, "$GPWPL"));
static_assert(same_text(log_table[4].id, "$GPGSV") && log_table[4].row == 0);
static_assert(same_text(log_table[12].id, "$GPRTE") && log_table[12].row == 0);

// Whether the sentence reaches as far as the message-number character.
bool reaches_message_number(const char* sentence)
{
    for (int i = 0; i <= MESSAGE_NUMBER_INDEX; ++i) {
        if (sentence[i] == '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Show the sentence on its type's row of the log, or on the bottom row.
void show_sentence_log(const char* sentence)
{
    std::int16_t row = FALLBACK_ROW;
    const char* format = FALLBACK_FORMAT;
    for (const log_entry& entry : log_table) {
        if (std::strncmp(sentence, entry.id, SENTENCE_ID_LENGTH) != 0) {
            continue;
        }
        if (entry.row != 0) {
            row = entry.row;
            format = entry.format;
        } else if (reaches_message_number(sentence)) {
            // Not checked: a character other than a digit gives a row off
            // the screen, where the console drops the text.
            const auto code = static_cast<std::uint8_t>(sentence[MESSAGE_NUMBER_INDEX]);
            row = static_cast<std::int16_t>(code - entry.message_row_offset);
            format = entry.format;
        }
        break;
    }
    console_goto(row, LOG_COLUMN);
    console_print(format, sentence);
}
