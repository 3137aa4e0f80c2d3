// The sentence log: one row per known sentence type, rewritten in place by
// each sentence of that type; everything else shares the bottom row.
#include <array>
#include <cstdint>

#include "console/console.h"
#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_text.h"

namespace {

// Sentence types are told apart by their first six characters.
// GSV and RTE carry their message number as the second field, whose first
// character stands at this index when the message count has one digit.
constexpr int MESSAGE_NUMBER_INDEX = 9;

constexpr std::size_t BYTE_BITS = 8;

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

// The sentence types of the log in the order of their rows; each identifier
// appears once.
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
constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether every identifier in the table is a full six characters long.
constexpr bool all_ids_full_length() {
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

// The first six characters of a text as one number, the first in the lowest
// byte; false when the text ends before the sixth.
constexpr bool read_key(const char* text, std::uint64_t& key) {
    key = 0;
    for (std::size_t i = 0; i < SENTENCE_ID_LENGTH; ++i) {
        if (text[i] == '\0') {
            return false;
        }
        key |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(text[i])) << (BYTE_BITS * i);
    }
    return true;
}

// The key of a table entry.
constexpr std::uint64_t entry_key(const log_entry& entry) {
    std::uint64_t key = 0;
    read_key(entry.id, key);
    return key;
}

// The lookup is a perfect hash: the top bits of the key times a multiplier
// give each identifier a slot of its own.
constexpr int SLOT_BITS = 5;
constexpr std::size_t SLOT_COUNT = std::size_t{1} << SLOT_BITS;
constexpr int KEY_BITS = 64;
static_assert(SLOT_COUNT >= log_table.size());

// The slot of `key` under `multiplier`.
constexpr std::size_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (KEY_BITS - SLOT_BITS));
}

// Whether `multiplier` gives every identifier of the table a slot of its own.
constexpr bool separates_all(std::uint64_t multiplier) {
    std::array<bool, SLOT_COUNT> taken{};
    for (const log_entry& entry : log_table) {
        const std::size_t slot = slot_of(entry_key(entry), multiplier);
        if (taken[slot]) {
            return false;
        }
        taken[slot] = true;
    }
    return true;
}

// The first of the odd multiples of the 64-bit golden-ratio constant that
// separates the identifiers, found when the program is compiled.
constexpr std::uint64_t GOLDEN_RATIO_64 = 11400714819323198485ULL;
constexpr int MULTIPLIER_TRIES = 1 << 12;
consteval std::uint64_t find_multiplier() {
    for (int i = 0; i < MULTIPLIER_TRIES; ++i) {
        const std::uint64_t multiplier = GOLDEN_RATIO_64 * (2 * static_cast<std::uint64_t>(i) + 1);
        if (separates_all(multiplier)) {
            return multiplier;
        }
    }
    throw "no multiplier separates the identifiers";
}
constexpr std::uint64_t MULTIPLIER = find_multiplier();

// What a slot holds: the key of its identifier and the entry, or no entry.
struct log_slot {
    std::uint64_t key;
    const log_entry* entry;
};

// Each identifier in its slot; the other slots hold no entry.
constexpr std::array<log_slot, SLOT_COUNT> make_slots() {
    std::array<log_slot, SLOT_COUNT> slots{};
    for (const log_entry& entry : log_table) {
        const std::uint64_t key = entry_key(entry);
        slots[slot_of(key, MULTIPLIER)] = {key, &entry};
    }
    return slots;
}
constexpr std::array<log_slot, SLOT_COUNT> log_slots = make_slots();

// The table entry whose identifier the sentence begins with, or nullptr.
// Identifiers are distinct, so the one that matches is the table's first.
const log_entry* find_entry(const char* sentence) {
    std::uint64_t key = 0;
    if (!read_key(sentence, key)) {
        return nullptr;
    }
    const log_slot& slot = log_slots[slot_of(key, MULTIPLIER)];
    return slot.entry != nullptr && slot.key == key ? slot.entry : nullptr;
}

// Whether the sentence reaches as far as the message-number character.
bool reaches_message_number(const char* sentence) {
    for (int i = 0; i <= MESSAGE_NUMBER_INDEX; ++i) {
        if (sentence[i] == '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Show the sentence on its type's row of the log, or on the bottom row.
void show_sentence_log(const char* sentence) {
    std::int16_t row = FALLBACK_ROW;
    const char* format = FALLBACK_FORMAT;
    const log_entry* const entry = find_entry(sentence);
    if (entry != nullptr && entry->row != 0) {
        row = entry->row;
        format = entry->format;
    } else if (entry != nullptr && reaches_message_number(sentence)) {
        // Not checked: a character other than a digit gives a row off the
        // screen, where the console drops the text.
        const auto code = static_cast<std::uint8_t>(sentence[MESSAGE_NUMBER_INDEX]);
        row = static_cast<std::int16_t>(code - entry->message_row_offset);
        format = entry->format;
    }
    console_goto(row, LOG_COLUMN);
    console_print(format, sentence);
}
