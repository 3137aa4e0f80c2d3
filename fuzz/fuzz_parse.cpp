// The field parser with any format over any text. Input: a control byte,
// the format up to the first NUL, then the text. Each letter gets a target
// of its own on the heap, exactly as large as its type, so that a write
// beyond it is caught; the control byte seeds the choice of a target that
// does not fit its letter now and then, and whether the last letter has
// no target at all. Targets that may not be written must come back as
// they were; "H" and "s" may only ever hold their fixed texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "monitor/nmea/nmea_parse.h"

namespace {

// Longer formats are not run.
constexpr std::size_t MAX_LETTERS = 64;
// What storage holds before the parser runs.
constexpr std::uint8_t UNTOUCHED = 0xA5;
// One target in this many gets a type or size that does not fit its letter,
// a text target then up to this many bytes.
constexpr std::uint32_t MISFIT_ONE_IN = 8;
constexpr std::size_t MAX_MISFIT_SIZE = 9;
// Control byte: the last letter gets no target.
constexpr std::uint8_t DROP_LAST_TARGET = 0x80;
// Mixed into the control byte to seed the generator; no seed comes out zero,
// which the generator could not leave.
constexpr std::uint32_t SEED_MIX = 0x9E3779B9u;
// Console output of the parser's message: start afresh this often.
constexpr unsigned SCREEN_RESET_EVERY = 64;

// Every kind of target, for the ones that do not fit.
constexpr target_type ALL_TYPES[] = {
    target_type::int32,     target_type::int16, target_type::real64, target_type::real32,
    target_type::character, target_type::text,  target_type::other,
};

// Reports the broken invariant and stops the fuzzer on this input.
[[noreturn]] void invariant_broken(const char* what, char letter) {
    std::fprintf(stderr, "invariant broken for letter '%c': %s\n", letter, what);
    std::abort();
}

// A small generator for the target choices, seeded from the input.
struct choices {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The size of storage of a fixed-size type (0 for text and other storage).
std::size_t size_of(target_type type) {
    switch (type) {
    case target_type::int32:
        return sizeof(std::int32_t);
    case target_type::int16:
        return sizeof(std::int16_t);
    case target_type::real64:
        return sizeof(double);
    case target_type::real32:
        return sizeof(float);
    case target_type::character:
        return sizeof(char);
    case target_type::text:
    case target_type::other:
        return 0;
    }
    return 0;
}

// One target's storage and how it was declared.
struct storage {
    parse_target target;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t allocated;
};

// Storage for one letter: of the letter's own type and size, or now and
// then of a type or size that does not fit it.
storage make_storage(char letter, choices& rng) {
    const std::size_t rule = letter_rule_index(letter);
    target_type type = rule == NO_RULE ? target_type::other : letter_rules[rule].type;
    std::size_t size = rule == NO_RULE ? 0 : letter_rules[rule].min_size;
    if (rng.next() % MISFIT_ONE_IN == 0) {
        type = ALL_TYPES[rng.next() % std::size(ALL_TYPES)];
        size = type == target_type::text ? rng.next() % MAX_MISFIT_SIZE : size_of(type);
    }
    const std::size_t allocated = size == 0 ? 1 : size;
    storage s{.target = {.type = type, .where = nullptr, .size = size},
              .bytes = std::make_unique<std::uint8_t[]>(allocated),
              .allocated = allocated};
    std::memset(s.bytes.get(), UNTOUCHED, allocated);
    s.target.where = s.bytes.get();
    return s;
}

// True when nothing has been written into the storage.
bool untouched(const storage& s) {
    for (std::size_t i = 0; i < s.allocated; ++i) {
        if (s.bytes[i] != UNTOUCHED) return false;
    }
    return true;
}

// The fixed text at the start of the target and nothing written behind it.
bool holds(const storage& s, const char* text, std::size_t length) {
    if (s.allocated < length || std::memcmp(s.bytes.get(), text, length) != 0) return false;
    for (std::size_t i = length; i < s.allocated; ++i) {
        if (s.bytes[i] != UNTOUCHED) return false;
    }
    return true;
}

// What the parser may have left in one letter's target.
void check_target(char letter, const storage& s) {
    if (!target_fits_letter(letter, s.target.type, s.target.size) || letter_rule_index(letter) == NO_RULE) {
        if (!untouched(s)) invariant_broken("a target that does not fit its letter was written", letter);
        return;
    }
    if (letter == 'H' && !untouched(s) && !holds(s, HEADER_TEXT, sizeof HEADER_TEXT)) {
        invariant_broken("\"H\" wrote something other than its fixed text", letter);
    }
    if (letter == 's' && !untouched(s) && !holds(s, TIME_TEXT, sizeof TIME_TEXT)) {
        invariant_broken("\"s\" wrote something other than its fixed text", letter);
    }
}

unsigned inputs_run = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (++inputs_run % SCREEN_RESET_EVERY == 0) screen_reset();
    const std::uint8_t control = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const std::size_t rest_size = size - 1;
    const void* nul = std::memchr(rest, '\0', rest_size);
    const std::size_t format_length =
        nul == nullptr ? rest_size : static_cast<std::size_t>(static_cast<const char*>(nul) - rest);
    if (format_length > MAX_LETTERS) return -1;

    const std::string format(rest, format_length);
    const std::size_t text_offset = nul == nullptr ? rest_size : format_length + 1;
    // The text on the heap with nothing behind its NUL, so that reading past
    // the end of the sentence is caught.
    const std::size_t text_length = rest_size - text_offset;
    auto text = std::make_unique<char[]>(text_length + 1);
    std::memcpy(text.get(), rest + text_offset, text_length);
    text[text_length] = '\0';

    choices rng{.state = SEED_MIX ^ control};
    std::vector<storage> targets;
    for (char letter : format) targets.push_back(make_storage(letter, rng));
    std::vector<parse_target> list;
    for (const storage& s : targets) list.push_back(s.target);
    if ((control & DROP_LAST_TARGET) != 0 && !list.empty()) list.pop_back();

    nmea_parse_targets(text.get(), format.c_str(), list);

    for (std::size_t i = 0; i < list.size(); ++i) check_target(format[i], targets[i]);
    if (list.size() < targets.size() && !untouched(targets.back())) {
        invariant_broken("a letter without a target wrote through another", format.back());
    }
    return 0;
}
