// Code page 437 tables and UTF-8 encoding.
#include "console/cp437.h"

#include <array>
#include <cstddef>

namespace {

// Codes 0-31 are shown as the PC's symbols, not obeyed; 0 is a blank cell.
constexpr char32_t CONTROL_GLYPHS[] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t DELETE_GLYPH = U'⌂';
// Codes 128-255, sixteen to a line.
constexpr char32_t HIGH_GLYPHS[] = U"ÇüéâäàåçêëèïîìÄÅ"
                                   U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                   U"áíóúñÑªº¿⌐¬½¼¡«»"
                                   U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                   U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                   U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                   U"αßΓπΣσµτΦΘΩδ∞φε∩"
                                   U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The same glyphs in ASCII: symbols by a similar shape, box drawing by + - |,
// accented letters by their base letter, fractions by '%', the rest by '?'.
constexpr char CONTROL_ASCII[] = " oo*****#o#????*><|!PS-|^v><L-^v";
constexpr char DELETE_ASCII = '^';
constexpr char HIGH_ASCII[] = "CueaaaaceeeiiiAA"
                              "EaAooouuyOUcLYPf"
                              "aiounNao?--%%!<>"
                              "###|++++++|+++++"
                              "++++-++++++++-++"
                              "+++++++++++#####"
                              "aBGpSsutFTOd8fen"
                              "=+><()/~o..vn2# ";

constexpr int CONTROL_COUNT = 32;
constexpr int FIRST_HIGH = 128;
constexpr int HIGH_COUNT = CP437_CODES - FIRST_HIGH;
constexpr int DELETE_CODE = 127;

static_assert(std::size(CONTROL_GLYPHS) - 1 == CONTROL_COUNT);
static_assert(std::size(HIGH_GLYPHS) - 1 == HIGH_COUNT);
static_assert(std::size(CONTROL_ASCII) - 1 == CONTROL_COUNT);
static_assert(std::size(HIGH_ASCII) - 1 == HIGH_COUNT);

struct cp437_cell {
    char32_t glyph;
    char ascii;
};

// All 256 codes: the symbol ranges from the tables above, 32-126 as ASCII.
constexpr std::array<cp437_cell, CP437_CODES> build_table() {
    std::array<cp437_cell, CP437_CODES> table{};
    for (int code = 0; code < CP437_CODES; ++code) {
        cp437_cell& cell = table[static_cast<std::size_t>(code)];
        if (code < CONTROL_COUNT) {
            cell = {CONTROL_GLYPHS[code], CONTROL_ASCII[code]};
        } else if (code < DELETE_CODE) {
            cell = {static_cast<char32_t>(code), static_cast<char>(code)};
        } else if (code == DELETE_CODE) {
            cell = {DELETE_GLYPH, DELETE_ASCII};
        } else {
            cell = {HIGH_GLYPHS[code - FIRST_HIGH], HIGH_ASCII[code - FIRST_HIGH]};
        }
    }
    return table;
}

constexpr std::array<cp437_cell, CP437_CODES> CP437 = build_table();
static_assert(CP437['A'].glyph == U'A' && CP437['~'].ascii == '~');
static_assert(CP437[0xB3].glyph == U'│' && CP437[0xFE].glyph == U'■');

// UTF-8 lead bytes, continuation bytes and the code point ranges per length.
constexpr std::uint8_t UTF8_LEAD_2 = 0xC0;
constexpr std::uint8_t UTF8_LEAD_3 = 0xE0;
constexpr std::uint8_t UTF8_LEAD_4 = 0xF0;
constexpr std::uint8_t UTF8_CONTINUATION = 0x80;
constexpr std::uint32_t UTF8_PAYLOAD_MASK = 0x3F;
constexpr int UTF8_PAYLOAD_BITS = 6;
constexpr char32_t UTF8_LIMIT_1 = 0x80;
constexpr char32_t UTF8_LIMIT_2 = 0x800;
constexpr char32_t UTF8_LIMIT_3 = 0x10000;

// The continuation byte that carries payload group `group` (0 = lowest).
char continuation(char32_t glyph, int group) {
    return static_cast<char>(UTF8_CONTINUATION | ((glyph >> (group * UTF8_PAYLOAD_BITS)) & UTF8_PAYLOAD_MASK));
}

}  // namespace

// The Unicode glyph of a character code.
char32_t cp437_glyph(std::uint8_t code) { return CP437[code].glyph; }

// The ASCII look-alike of a character code.
char cp437_ascii(std::uint8_t code) { return CP437[code].ascii; }

// The code 128-255 showing `glyph`, or -1.
int cp437_from_unicode(char32_t glyph) {
    for (int code = FIRST_HIGH; code < CP437_CODES; ++code) {
        if (CP437[static_cast<std::size_t>(code)].glyph == glyph) return code;
    }
    return -1;
}

// UTF-8 bytes of one code point.
int utf8_encode(char32_t glyph, char* out) {
    if (glyph < UTF8_LIMIT_1) {
        out[0] = static_cast<char>(glyph);
        return 1;
    }
    if (glyph < UTF8_LIMIT_2) {
        out[0] = static_cast<char>(UTF8_LEAD_2 | (glyph >> UTF8_PAYLOAD_BITS));
        out[1] = continuation(glyph, 0);
        return 2;
    }
    if (glyph < UTF8_LIMIT_3) {
        out[0] = static_cast<char>(UTF8_LEAD_3 | (glyph >> (2 * UTF8_PAYLOAD_BITS)));
        out[1] = continuation(glyph, 1);
        out[2] = continuation(glyph, 0);
        return 3;
    }
    out[0] = static_cast<char>(UTF8_LEAD_4 | (glyph >> (3 * UTF8_PAYLOAD_BITS)));
    out[1] = continuation(glyph, 2);
    out[2] = continuation(glyph, 1);
    out[3] = continuation(glyph, 0);
    return 4;
}
