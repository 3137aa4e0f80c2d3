// The 80x25 text screen as a grid of character cells with a cursor, written
// by the console operations as the PC's teletype output writes its screen.
#include "console/console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <sys/types.h>

// The bounds of the program's image below its writable data, as the linker
// and the C run-time's start-up mark them: the code and the read-only data
// (weak, so that a link without them parses every format at every call).
extern "C" {
[[gnu::weak]] extern const char __executable_start[];
[[gnu::weak]] extern const char __data_start[];
}

#include "console/cp437.h"
#include "console/frontend.h"
#include "console/screen.h"

namespace {

constexpr std::uint8_t BLANK = ' ';
// The only code the console obeys; every other byte is stored as it is.
constexpr char NEWLINE = '\n';

using screen_row = std::array<std::uint8_t, SCREEN_COLS>;
using screen_grid = std::array<screen_row, SCREEN_ROWS>;

// A grid of blank cells.
constexpr screen_grid blank_grid() {
    screen_grid grid{};
    for (screen_row& row : grid) row.fill(BLANK);
    return grid;
}

screen_grid cells = blank_grid();
// Kept as wide as an address, so that a cell's is worked out without a
// widening at each store.
std::ptrdiff_t cursor_row = 1;
std::ptrdiff_t cursor_col = 1;
bool cursor_off_screen = false;
std::uint64_t generation = 0;
void (*present_hook)() = nullptr;

// Move the screen up one row and blank the bottom row.
void scroll_up() {
    for (int row = 0; row + 1 < SCREEN_ROWS; ++row) cells[row] = cells[row + 1];
    cells[SCREEN_ROWS - 1].fill(BLANK);
}

// Column 1 of the next row, scrolling on the bottom row.
void next_row() {
    cursor_col = 1;
    if (cursor_row == SCREEN_ROWS) {
        scroll_up();
    } else {
        ++cursor_row;
    }
}

// The cell under the cursor, which is on the screen.
std::uint8_t* cursor_cell() { return &cells[cursor_row - 1][cursor_col - 1]; }

// A byte other than a newline at the cursor: stored, and one in column 80
// moves the cursor to column 1 of the next row.
[[gnu::always_inline]] inline void put_shown(char c) {
    *cursor_cell() = static_cast<std::uint8_t>(c);
    if (cursor_col == SCREEN_COLS) {
        next_row();
    } else {
        ++cursor_col;
    }
}

// One byte at the cursor: a newline moves to column 1 of the next row, any
// other byte is shown.
void put_char(char c) {
    if (c == NEWLINE) {
        next_row();
        return;
    }
    put_shown(c);
}

// Runs up to this length are stored byte by byte; longer ones a row's
// stretch at a time.
constexpr std::size_t SHORT_RUN = 16;

// A run of bytes at the cursor, newlines obeyed.
void put_text(const char* text, std::size_t size) {
    // Off the screen everything is dropped, a newline too: the cursor keeps
    // the position of the goto until a goto inside the screen.
    if (cursor_off_screen || size == 0) return;
    // One cell (a bar's star): one store.
    if (size == 1 && *text != NEWLINE) {
        put_shown(*text);
        ++generation;
        return;
    }
    const char* const end = text + size;
    if (size <= SHORT_RUN) {
        // A run that ends before column 80, as most of the screens' are:
        // copied as it is looked at for a newline, which ends the copy.
        if (size <= static_cast<std::size_t>(SCREEN_COLS - cursor_col)) {
            std::uint8_t* const cell = cursor_cell();
            std::size_t n = 0;
            while (n < size && text[n] != NEWLINE) {
                cell[n] = static_cast<std::uint8_t>(text[n]);
                ++n;
            }
            cursor_col += static_cast<std::ptrdiff_t>(n);
            text += n;
        }
        while (text < end) put_char(*text++);
    }
    while (text < end) {
        if (*text == NEWLINE) {
            next_row();
            ++text;
            continue;
        }
        const auto* newline =
            static_cast<const char*>(std::memchr(text, NEWLINE, static_cast<std::size_t>(end - text)));
        const char* const stretch_end = newline != nullptr ? newline : end;
        while (text < stretch_end) {
            const auto room = static_cast<std::size_t>(SCREEN_COLS - cursor_col + 1);
            const std::size_t n = std::min(room, static_cast<std::size_t>(stretch_end - text));
            std::memcpy(&cells[cursor_row - 1][cursor_col - 1], text, n);
            text += n;
            cursor_col += static_cast<std::ptrdiff_t>(n);
            if (cursor_col > SCREEN_COLS) next_row();
        }
    }
    ++generation;
}

// Fills up to this length are stored without a call of memset.
constexpr std::size_t SHORT_FILL = 4;

// `count` copies of one byte (never a newline) at the cursor.
void put_fill(char fill, std::size_t count) {
    if (cursor_off_screen || count == 0) return;
    // A few cells before column 80 (a label's padding): stored one by one.
    if (count <= SHORT_FILL && count <= static_cast<std::size_t>(SCREEN_COLS - cursor_col)) {
        std::uint8_t* const cell = cursor_cell();
        for (std::size_t n = 0; n < count; ++n) cell[n] = static_cast<std::uint8_t>(fill);
        cursor_col += static_cast<std::ptrdiff_t>(count);
        ++generation;
        return;
    }
    while (count > 0) {
        const auto room = static_cast<std::size_t>(SCREEN_COLS - cursor_col + 1);
        const std::size_t n = std::min(room, count);
        std::memset(&cells[cursor_row - 1][cursor_col - 1], fill, n);
        count -= n;
        cursor_col += static_cast<std::ptrdiff_t>(n);
        if (cursor_col > SCREEN_COLS) next_row();
    }
    ++generation;
}

// `n` bytes from `from` to `to`: up to eight as two fixed-size copies that
// overlap where `n` is not a power of two, more by memcpy.
inline void copy_short(std::uint8_t* to, const char* from, std::size_t n) {
    constexpr std::size_t WORD = 4;
    constexpr std::size_t HALF = 2;
    if (n >= WORD && n <= 2 * WORD) {
        std::memcpy(to, from, WORD);
        std::memcpy(to + n - WORD, from + n - WORD, WORD);
    } else if (n >= HALF && n < WORD) {
        std::memcpy(to, from, HALF);
        std::memcpy(to + n - HALF, from + n - HALF, HALF);
    } else if (n == 1) {
        *to = static_cast<std::uint8_t>(*from);
    } else {
        std::memcpy(to, from, n);
    }
}

// Where formatted text goes. The grid at the cursor:
struct grid_sink {
    static void text(const char* text, std::size_t size) { put_text(text, size); }
    static void fill(char fill, std::size_t count) { put_fill(fill, count); }
};

// Or a caller's buffer, which keeps what fits and counts the length of the
// whole text.
struct buffer_sink {
    char* buffer;
    std::size_t size;        // the buffer's size, its NUL included (0: nothing is written)
    std::size_t length = 0;  // the text's length so far

    // The room left, the NUL not counted.
    std::size_t room() const { return length + 1 < size ? size - 1 - length : 0; }
    void text(const char* text, std::size_t n) {
        // An empty piece (a number without a sign) may have no address.
        if (const std::size_t k = std::min(n, room()); k > 0) {
            copy_short(reinterpret_cast<std::uint8_t*>(buffer + length), text, k);
        }
        length += n;
    }
    void fill(char fill, std::size_t count) {
        if (const std::size_t k = std::min(count, room()); k > 0) std::memset(buffer + length, fill, k);
        length += count;
    }
};

// Bytes formatted by the console's stream.
ssize_t stream_write(void*, const char* buf, std::size_t size) {
    put_text(buf, size);
    return static_cast<ssize_t>(size);
}

// Output that does not fit the fixed buffer is streamed into the grid
// through a small buffer, so a conversion of any width reaches the screen
// whole. The stream is opened once, before the program starts.
char stream_buffer[1024];
FILE* open_stream() {
    cookie_io_functions_t io{};
    io.write = stream_write;
    FILE* stream = fopencookie(nullptr, "w", io);
    if (stream != nullptr) std::setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
    return stream;
}
FILE* const console_stream = open_stream();

// The fixed buffer that conversions are formatted into: numbers by the
// console's own formatter, anything else by the C library's.
constexpr std::size_t FORMAT_BUFFER_SIZE = 1024;
char format_buffer[FORMAT_BUFFER_SIZE];

// What a conversion asks for: its flags, width and precision, as the C
// printf reads them.
struct conversion {
    bool left = false;       // '-'
    bool zero = false;       // '0'
    bool plus = false;       // '+'
    bool space = false;      // ' '
    bool alternate = false;  // '#'
    std::size_t width = 0;
    int precision = -1;  // -1: none given
    char letter = 0;
};

// Widths and precisions the console formats itself: any width and text
// precision up to MAX_OWN_WIDTH, number precisions up to MAX_OWN_PRECISION;
// larger ones, rare and never in the monitor's own formats, go to the C
// library.
constexpr std::size_t MAX_OWN_WIDTH = 1 << 20;
constexpr int MAX_OWN_PRECISION = 40;
constexpr int DEFAULT_REAL_PRECISION = 6;
// The longest fixed-point text of a double: sign, 309 integer digits, the
// point and the decimals.
constexpr std::size_t MAX_DOUBLE_INTEGER_DIGITS = 309;
static_assert(1 + MAX_DOUBLE_INTEGER_DIGITS + 1 + MAX_OWN_PRECISION <= FORMAT_BUFFER_SIZE);
constexpr int DECIMAL_BASE = 10;

// A printf flag character and the field of `conversion` it sets.
struct flag_rule {
    char flag;
    bool conversion::*field;
};
constexpr std::array<flag_rule, 5> flag_rules{{
    {'-', &conversion::left},
    {'0', &conversion::zero},
    {'+', &conversion::plus},
    {' ', &conversion::space},
    {'#', &conversion::alternate},
}};

// Sets the flag that `c` names; false when `c` is not a flag.
bool read_flag(char c, conversion& spec) {
    for (const flag_rule& rule : flag_rules) {
        if (rule.flag == c) {
            spec.*rule.field = true;
            return true;
        }
    }
    return false;
}

// Reads the decimal digits of a count at `p`, at most `limit`; nullptr when
// it is larger.
const char* read_count(const char* p, std::size_t limit, std::size_t& value) {
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * DECIMAL_BASE + static_cast<std::size_t>(*p - '0');
        if (value > limit) return nullptr;
        ++p;
    }
    return p;
}

// Reads the flags, width, precision and letter of the conversion after a
// '%' and returns the text after it; nullptr for a width or precision beyond
// the console's own. A '*' or a length modifier is read as the letter, which
// the console then leaves to the C library.
const char* read_conversion(const char* p, conversion& spec) {
    while (read_flag(*p, spec)) ++p;
    p = read_count(p, MAX_OWN_WIDTH, spec.width);
    if (p == nullptr) return nullptr;
    if (*p == '.') {
        std::size_t precision = 0;
        p = read_count(p + 1, MAX_OWN_WIDTH, precision);
        if (p == nullptr) return nullptr;
        spec.precision = static_cast<int>(precision);
    }
    spec.letter = *p;
    return p + 1;
}

// A field: `sign` (possibly empty) and `body`, padded to the width with
// spaces on the left or the right, or with zeros between sign and body.
template <class Sink>
void put_field(Sink& sink, const conversion& spec, std::string_view sign, std::string_view body, bool zero_pad) {
    const std::size_t length = sign.size() + body.size();
    const std::size_t pad = spec.width > length ? spec.width - length : 0;
    if (pad == 0) {
        // No padding, as most of the screens' numbers: one or two runs.
        if (!sign.empty()) sink.text(sign.data(), sign.size());
        sink.text(body.data(), body.size());
        return;
    }
    if (spec.left) {
        sink.text(sign.data(), sign.size());
        sink.text(body.data(), body.size());
        sink.fill(' ', pad);
    } else if (zero_pad) {
        sink.text(sign.data(), sign.size());
        sink.fill('0', pad);
        sink.text(body.data(), body.size());
    } else {
        sink.fill(' ', pad);
        sink.text(sign.data(), sign.size());
        sink.text(body.data(), body.size());
    }
}

// The sign that a number's flags give it when it is not negative.
std::string_view positive_sign(const conversion& spec) {
    if (spec.plus) return "+";
    if (spec.space) return " ";
    return {};
}

// The longest decimal text of an unsigned long long.
constexpr std::size_t MAX_INTEGER_DIGITS = 20;

// The decimal digits of `value` ending at `end`: where they start.
char* decimal_digits(unsigned long long value, char* end) {
    do {
        *--end = static_cast<char>('0' + value % DECIMAL_BASE);
        value /= DECIMAL_BASE;
    } while (value != 0);
    return end;
}

// Widths up to this are padded in a buffer of their own with the digits.
constexpr std::size_t SMALL_FIELD = 24;

// A decimal integer with no precision and a width up to SMALL_FIELD, as the
// screens' numbers: its whole field, padding included, built in a buffer of
// its own and written as one run.
template <class Sink>
void put_small_integer(Sink& sink, const conversion& spec, std::string_view sign, unsigned long long magnitude) {
    // Digits end here, with room on the left for the sign and a right-
    // aligned field's padding, and on the right for a left-aligned one's.
    // The padding is laid down first, SMALL_FIELD bytes of it at once, and
    // the digits and the sign over it; the field is then the digits and as
    // much of it as the width asks for.
    constexpr std::size_t DIGITS_END = MAX_INTEGER_DIGITS + 1 + SMALL_FIELD;
    char text[DIGITS_END + SMALL_FIELD];
    char* const end = text + DIGITS_END;
    const auto width = static_cast<std::ptrdiff_t>(spec.width);
    const auto sign_size = static_cast<std::ptrdiff_t>(sign.size());
    char* start = end;
    char* field_end = end;
    if (spec.left) {
        std::memset(end, ' ', SMALL_FIELD);
        start = decimal_digits(magnitude, end);
        if (sign_size != 0) *--start = sign.front();
        field_end = std::max(end, start + width);
    } else if (spec.zero) {
        // Zeros between the sign and the digits.
        std::memset(end - SMALL_FIELD, '0', SMALL_FIELD);
        start = std::min(decimal_digits(magnitude, end), end - std::max(width - sign_size, std::ptrdiff_t{0}));
        if (sign_size != 0) *--start = sign.front();
    } else {
        std::memset(end - SMALL_FIELD, ' ', SMALL_FIELD);
        start = decimal_digits(magnitude, end);
        if (sign_size != 0) *--start = sign.front();
        start = std::min(start, end - width);
    }
    const auto length = static_cast<std::size_t>(field_end - start);
    if constexpr (std::is_same_v<Sink, grid_sink>) {
        // A field that ends before column 80, as the screens' do, is stored
        // as it stands: it holds no newline and wraps nowhere.
        if (!cursor_off_screen && length <= static_cast<std::size_t>(SCREEN_COLS - cursor_col)) {
            copy_short(cursor_cell(), start, length);
            cursor_col += static_cast<std::ptrdiff_t>(length);
            ++generation;
            return;
        }
    }
    sink.text(start, length);
}

// A decimal integer: its sign (possibly empty) and its magnitude.
template <class Sink>
void put_integer(Sink& sink, const conversion& spec, std::string_view sign, unsigned long long magnitude) {
    if (spec.precision < 0 && spec.width <= SMALL_FIELD) {
        put_small_integer(sink, spec, sign, magnitude);
        return;
    }
    char* const end = format_buffer + FORMAT_BUFFER_SIZE;
    char* digits = end;
    for (unsigned long long rest = magnitude; rest != 0; rest /= DECIMAL_BASE) {
        *--digits = static_cast<char>('0' + rest % DECIMAL_BASE);
    }
    // No precision means at least one digit; precision 0 prints 0 as nothing.
    const auto min_digits = static_cast<std::size_t>(spec.precision < 0 ? 1 : spec.precision);
    while (static_cast<std::size_t>(end - digits) < min_digits) *--digits = '0';
    put_field(sink, spec, sign, {digits, static_cast<std::size_t>(end - digits)}, spec.zero && spec.precision < 0);
}

// ---- fixed notation of the screens' reals -----------------------------------
// A double is M * 2^E exactly, M an integer below 2^53. Where 2^-E fits an
// unsigned __int128 and the integer part an unsigned long long, its fixed
// text at up to MAX_EXACT_PRECISION decimals is worked out in integers: the
// fraction's bits times 10^precision, rounded to nearest with ties to even,
// as the C library rounds the exact value. Anything else goes to the general
// conversion.
constexpr int MAX_EXACT_PRECISION = 19;  // 10^19 < 2^64
constexpr int DOUBLE_FRACTION_BITS = 52;
constexpr int DOUBLE_EXPONENT_BIAS = 1023;
constexpr unsigned DOUBLE_EXPONENT_MASK = 0x7FF;
constexpr int MAX_EXACT_SHIFT = 127;   // the fraction's bits below the point
constexpr int MAX_INTEGER_SHIFT = 11;  // M * 2^11 < 2^64

// 10^n for n up to MAX_EXACT_PRECISION.
constexpr std::array<unsigned long long, MAX_EXACT_PRECISION + 1> POWERS_OF_TEN = [] {
    std::array<unsigned long long, MAX_EXACT_PRECISION + 1> powers{};
    unsigned long long power = 1;
    for (unsigned long long& p : powers) {
        p = power;
        power *= DECIMAL_BASE;
    }
    return powers;
}();

// The fixed text of `magnitude` (finite, not negative) at `precision`
// decimals into `out`: its length, or 0 where the integers do not hold it.
std::size_t exact_fixed(double magnitude, int precision, char* out) {
    if (precision > MAX_EXACT_PRECISION) return 0;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>((bits >> DOUBLE_FRACTION_BITS) & DOUBLE_EXPONENT_MASK);
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << DOUBLE_FRACTION_BITS) - 1);
    unsigned long long integer = 0;
    unsigned long long decimals = 0;
    if (biased != 0) {
        // Subnormals are left to the general conversion; zero is 0 * 2^0.
        const std::uint64_t m = fraction_bits | (std::uint64_t{1} << DOUBLE_FRACTION_BITS);
        const int exponent = biased - DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS;
        if (exponent >= 0) {
            if (exponent > MAX_INTEGER_SHIFT) return 0;
            integer = m << exponent;
        } else {
            const int shift = -exponent;
            if (shift > MAX_EXACT_SHIFT) return 0;
            using wide = unsigned __int128;
            const wide below = (wide{1} << shift) - 1;
            integer = shift >= DOUBLE_FRACTION_BITS + 1 ? 0 : m >> shift;
            const wide scaled = (wide{m} & below) * POWERS_OF_TEN[static_cast<std::size_t>(precision)];
            decimals = static_cast<unsigned long long>(scaled >> shift);
            const wide rest = scaled & below;
            const wide half = wide{1} << (shift - 1);
            // The last digit kept: the last decimal, or the integer's last.
            const bool odd = ((precision == 0 ? integer : decimals) & 1) != 0;
            if (rest > half || (rest == half && odd)) ++decimals;
            if (decimals == POWERS_OF_TEN[static_cast<std::size_t>(precision)]) {
                decimals = 0;
                ++integer;
            }
        }
    } else if (fraction_bits != 0) {
        return 0;
    }
    char digits[MAX_INTEGER_DIGITS];
    char* const digits_end = digits + MAX_INTEGER_DIGITS;
    const char* const first = decimal_digits(integer, digits_end);
    char* p = std::copy(first, static_cast<const char*>(digits_end), out);
    if (precision > 0) {
        // The C locale's point, whatever the locale.
        *p++ = '.';
        for (int n = precision - 1; n >= 0; --n) {
            p[n] = static_cast<char>('0' + decimals % DECIMAL_BASE);
            decimals /= DECIMAL_BASE;
        }
        p += precision;
    }
    return static_cast<std::size_t>(p - out);
}

// A finite real in fixed notation: %f.
template <class Sink>
void put_real(Sink& sink, const conversion& spec, double value) {
    const std::string_view sign = std::signbit(value) ? std::string_view("-") : positive_sign(spec);
    const int precision = spec.precision < 0 ? DEFAULT_REAL_PRECISION : spec.precision;
    std::size_t length = exact_fixed(std::fabs(value), precision, format_buffer);
    if (length == 0) {
        // The C locale's text: always a point, whatever the locale.
        const std::to_chars_result r = std::to_chars(format_buffer, format_buffer + FORMAT_BUFFER_SIZE,
                                                     std::fabs(value), std::chars_format::fixed, precision);
        length = static_cast<std::size_t>(r.ptr - format_buffer);
    }
    put_field(sink, spec, sign, {format_buffer, length}, spec.zero);
}

// Text for %s, cut to the precision.
template <class Sink>
void put_string(Sink& sink, const conversion& spec, const char* text) {
    const std::size_t length =
        spec.precision < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(spec.precision));
    put_field(sink, spec, {}, {text, length}, false);
}

// The rest of a format, from `format` on, with the arguments not yet taken,
// by the C library: into a buffer what fits.
void print_rest(buffer_sink& sink, const char* format, std::va_list* args) {
    char* const at = sink.size == 0 ? nullptr : sink.buffer + std::min(sink.length, sink.size - 1);
    const std::size_t size = at == nullptr ? 0 : sink.size - static_cast<std::size_t>(at - sink.buffer);
    const int length = std::vsnprintf(at, size, format, *args);
    if (length > 0) sink.length += static_cast<std::size_t>(length);
}

// The same into the grid: through the fixed buffer, or streamed when it does
// not fit.
void print_rest(grid_sink&, const char* format, std::va_list* args) {
    std::va_list again;
    va_copy(again, *args);
    const int length = std::vsnprintf(format_buffer, FORMAT_BUFFER_SIZE, format, *args);
    if (length > 0 && static_cast<std::size_t>(length) < FORMAT_BUFFER_SIZE) {
        put_text(format_buffer, static_cast<std::size_t>(length));
    } else if (length > 0 && console_stream != nullptr) {
        // A failed call (output beyond INT_MAX) must not silence later ones.
        std::clearerr(console_stream);
        std::vfprintf(console_stream, format, again);
        std::fflush(console_stream);
    } else if (length > 0) {
        // Only if the stream could not be opened: output cut at the buffer.
        put_text(format_buffer, FORMAT_BUFFER_SIZE - 1);
    }
    va_end(again);
}

// The next argument as type T, left in place for the C library.
template <class T>
T peek_arg(std::va_list* args) {
    std::va_list copy;
    va_copy(copy, *args);
    const T value = va_arg(copy, T);
    va_end(copy);
    return value;
}

// Prints one conversion that the console formats itself, taking its
// argument; false, with nothing taken, for one left to the C library.
template <class Sink>
bool print_conversion(Sink& sink, const conversion& spec, std::va_list* args) {
    const bool own_number = spec.precision <= MAX_OWN_PRECISION;
    switch (spec.letter) {
    case 'd':
    case 'i': {
        if (!own_number) return false;
        const int value = va_arg(*args, int);
        const long long wide = value;
        put_integer(sink, spec, value < 0 ? std::string_view("-") : positive_sign(spec),
                    static_cast<unsigned long long>(wide < 0 ? -wide : wide));
        return true;
    }
    case 'u':
        if (!own_number) return false;
        // Unsigned numbers take no sign, whatever the flags.
        put_integer(sink, spec, {}, va_arg(*args, unsigned int));
        return true;
    case 'c': {
        if (spec.zero) return false;
        const char c = static_cast<char>(va_arg(*args, int));
        put_field(sink, spec, {}, {&c, 1}, false);
        return true;
    }
    case 's':
        // A null text and zero padding are the C library's business.
        if (spec.zero || peek_arg<const char*>(args) == nullptr) return false;
        put_string(sink, spec, va_arg(*args, const char*));
        return true;
    case 'f':
        if (!own_number || spec.alternate || !std::isfinite(peek_arg<double>(args))) return false;
        put_real(sink, spec, va_arg(*args, double));
        return true;
    default:
        return false;
    }
}

// ---- formats parsed once ----------------------------------------------------
// A format in the program's read-only image (a string literal, as every one
// the monitor prints) cannot change under its address, so it is parsed the
// first time it is printed and its pieces kept by its address: each piece
// a literal run and the conversion after it. Any other format (a caller's
// buffer) is read afresh at every call.

// A literal run and the conversion that follows it, if any.
struct format_piece {
    const char* run;            // the run's first byte
    std::uint16_t run_length;   // bytes in the run
    const char* conversion_at;  // the conversion's '%', or nullptr: the run ends the format
    conversion spec;            // what it asks for
};

// The pieces of one format: as many as the monitor's formats need (the
// speed screen's date, six conversions, has seven).
constexpr std::size_t MAX_FORMAT_PIECES = 8;
struct parsed_format {
    const char* format = nullptr;  // the format's address: nullptr, a slot not yet filled
    bool parsed = false;           // false: not kept (too many pieces, a run too long, a count too large)
    std::uint8_t piece_count = 0;
    // The format is one %d, %i or %u alone, with no precision and a width up
    // to SMALL_FIELD (a satellite's number): its first piece's conversion.
    bool lone_integer = false;
    std::array<format_piece, MAX_FORMAT_PIECES> pieces{};
};

// Slots by the format's address; a format whose slot another has taken is
// parsed again, into it.
constexpr std::size_t FORMAT_SLOTS = 64;
std::array<parsed_format, FORMAT_SLOTS> parsed_formats;
// The slot parsed_of last found a kept format in; a slot's format is
// nullptr until it is filled, which no format is.
const parsed_format* last_parsed = parsed_formats.data();

// Whether `format` lies in the program's image below its writable data.
bool in_read_only_image(const char* format) {
    if (__executable_start == nullptr || __data_start == nullptr) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(format);
    return at >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
           at < reinterpret_cast<std::uintptr_t>(__data_start);
}

// Parses `format` into `out` as print_format reads it: false for a format
// it does not keep. A "%%" ends a run, and the next run starts at its
// second '%'.
bool parse_format(const char* format, parsed_format& out) {
    out.piece_count = 0;
    const char* p = format;
    bool starts_with_percent = false;  // the run is a "%%"'s second '%' and what follows
    for (;;) {
        if (out.piece_count == MAX_FORMAT_PIECES) return false;
        const char* percent = starts_with_percent ? p + 1 : p;
        starts_with_percent = false;
        while (*percent != '\0' && *percent != '%') ++percent;
        const auto length = static_cast<std::size_t>(percent - p);
        if (length > UINT16_MAX) return false;
        format_piece& piece = out.pieces[out.piece_count++];
        piece = format_piece{p, static_cast<std::uint16_t>(length), nullptr, {}};
        if (*percent == '\0') return true;
        if (percent[1] == '%') {
            p = percent + 1;
            starts_with_percent = true;
            continue;
        }
        const char* const next = read_conversion(percent + 1, piece.spec);
        if (next == nullptr) return false;
        piece.conversion_at = percent;
        p = next;
    }
}

// The kept pieces of `format`, or nullptr when it is to be read afresh:
// parsed into its slot the first time, and again when another format has
// taken the slot since.
const parsed_format* parsed_of(const char* format) {
    // The screens print the same format several times in a row (a label
    // for each satellite): the slot of the last one is looked at first.
    // (Its slot may have been taken since by a format not kept.)
    if (last_parsed->format == format && last_parsed->parsed) return last_parsed;
    const auto at = reinterpret_cast<std::uintptr_t>(format);
    parsed_format& slot = parsed_formats[(at ^ (at >> 6)) % FORMAT_SLOTS];
    // A slot holds only formats of the image: one found there is one.
    if (slot.format != format) {
        if (!in_read_only_image(format)) return nullptr;
        slot.format = format;
        slot.parsed = parse_format(format, slot);
        const conversion& first = slot.pieces[0].spec;
        slot.lone_integer = slot.parsed && slot.piece_count == 2 && slot.pieces[0].run_length == 0 &&
                            slot.pieces[1].run_length == 0 && slot.pieces[1].conversion_at == nullptr &&
                            (first.letter == 'd' || first.letter == 'i' || first.letter == 'u') &&
                            first.precision < 0 && first.width <= SMALL_FIELD;
    }
    if (!slot.parsed) return nullptr;
    last_parsed = &slot;
    return &slot;
}

// A kept format's pieces into the sink, as print_format prints the format.
template <class Sink>
void print_pieces(Sink& sink, const parsed_format& parsed, std::va_list* args) {
    for (std::size_t i = 0; i < parsed.piece_count; ++i) {
        const format_piece& piece = parsed.pieces[i];
        sink.text(piece.run, piece.run_length);
        if (piece.conversion_at == nullptr) continue;
        if (!print_conversion(sink, piece.spec, args)) {
            print_rest(sink, piece.conversion_at, args);
            return;
        }
    }
}

// The format's text and conversions into the grid: literal runs, %%, and
// %s %c %d %i %u %f with their flags, width and precision are done here;
// from the first other conversion on, the C library does the rest.
template <class Sink>
void print_format(Sink& sink, const char* format, std::va_list* args) {
    if (const parsed_format* parsed = parsed_of(format)) {
        print_pieces(sink, *parsed, args);
        return;
    }
    const char* p = format;
    for (;;) {
        // The monitor's formats are short: one pass finds the end of the
        // literal run.
        const char* percent = p;
        while (*percent != '\0' && *percent != '%') ++percent;
        sink.text(p, static_cast<std::size_t>(percent - p));
        if (*percent == '\0') return;
        if (percent[1] == '%') {
            sink.text(percent, 1);
            p = percent + 2;
            continue;
        }
        conversion spec;
        const char* const next = read_conversion(percent + 1, spec);
        if (next == nullptr || !print_conversion(sink, spec, args)) {
            print_rest(sink, percent, args);
            return;
        }
        p = next;
    }
}

// The format from its first conversion on into the grid. Apart from
// console_print, so that a literal text does not pay for the formatter's
// registers.
[[gnu::noinline]] void print_conversions(const char* format, std::va_list* args) {
    grid_sink grid;
    print_format(grid, format, args);
}

// A lone integer conversion into the grid, its argument taken.
[[gnu::noinline]] void print_lone_integer(const conversion& spec, std::va_list* args) {
    grid_sink grid;
    if (spec.letter == 'u') {
        // Unsigned numbers take no sign, whatever the flags.
        put_small_integer(grid, spec, {}, va_arg(*args, unsigned int));
        return;
    }
    const int value = va_arg(*args, int);
    const long long wide = value;
    put_small_integer(grid, spec, value < 0 ? std::string_view("-") : positive_sign(spec),
                      static_cast<unsigned long long>(wide < 0 ? -wide : wide));
}

// A kept format's pieces into the grid, apart for the same reason.
[[gnu::noinline]] void print_parsed(const parsed_format& parsed, std::va_list* args) {
    grid_sink grid;
    print_pieces(grid, parsed, args);
}

// The bytes that a format of that byte alone shows as its cell: every byte
// but NUL, a conversion's '%' and a newline.
constexpr std::array<bool, 256> SHOWN_ALONE = [] {
    std::array<bool, 256> shown{};
    shown.fill(true);
    shown['\0'] = false;
    shown['%'] = false;
    shown[static_cast<std::uint8_t>(NEWLINE)] = false;
    return shown;
}();

// Show the grid through the front end, if there is one.
void present() {
    if (present_hook != nullptr) present_hook();
}

}  // namespace

// Blank grid, cursor home.
void screen_reset() {
    cells = blank_grid();
    cursor_row = 1;
    cursor_col = 1;
    cursor_off_screen = false;
    ++generation;
}

// The character code stored in one cell.
std::uint8_t screen_char(int row, int col) {
    if (row < 1 || row > SCREEN_ROWS || col < 1 || col > SCREEN_COLS) return BLANK;
    return cells[row - 1][col - 1];
}

// One row's codes, NUL-terminated.
void screen_row_bytes(int row, char* out) {
    for (int col = 1; col <= SCREEN_COLS; ++col) out[col - 1] = static_cast<char>(screen_char(row, col));
    out[SCREEN_COLS] = '\0';
}

const std::uint8_t* screen_row_cells(int row) { return cells[static_cast<std::size_t>(row - 1)].data(); }

int screen_cursor_row() { return static_cast<int>(cursor_row); }
int screen_cursor_col() { return static_cast<int>(cursor_col); }
bool screen_cursor_off_screen() { return cursor_off_screen; }
std::uint64_t screen_generation() { return generation; }

// The grid as UTF-8 text, one line per row, trailing blanks cut.
void screen_dump_utf8(std::FILE* out) {
    for (const screen_row& row : cells) {
        int end = SCREEN_COLS;
        while (end > 0 && cp437_glyph(row[end - 1]) == U' ') --end;
        for (int col = 0; col < end; ++col) {
            char bytes[UTF8_MAX_BYTES];
            int length = utf8_encode(cp437_glyph(row[col]), bytes);
            std::fwrite(bytes, 1, static_cast<std::size_t>(length), out);
        }
        std::fputc('\n', out);
    }
}

void console_set_present(void (*hook)()) { present_hook = hook; }

// Blank screen, cursor at row 1, column 1, as the PC's text library leaves it.
void console_clear() {
    screen_reset();
    present();
}

// Place the cursor; outside the screen it goes off-screen.
void console_goto(std::int16_t row, std::int16_t col) {
    cursor_row = row;
    cursor_col = col;
    cursor_off_screen = row < 1 || row > SCREEN_ROWS || col < 1 || col > SCREEN_COLS;
    ++generation;
    present();
}

// printf-style output at the cursor. Off the screen nothing is printed, so
// nothing is formatted.
void console_print(const char* format, ...) {
    if (!cursor_off_screen) {
        // A single cell ("*", "." on the satellite screen): one store.
        if (SHOWN_ALONE[static_cast<std::uint8_t>(format[0])] && format[1] == '\0') {
            put_shown(format[0]);
            ++generation;
            present();
            return;
        }
        // A format parsed before: its pieces, with no scan.
        if (const parsed_format* parsed = parsed_of(format)) {
            std::va_list args;
            va_start(args, format);
            if (parsed->lone_integer) {
                print_lone_integer(parsed->pieces[0].spec, &args);
                va_end(args);
                present();
                return;
            }
            print_parsed(*parsed, &args);
            va_end(args);
            present();
            return;
        }
        // Most of the screens' formats are literal text alone: one run.
        const char* percent = format;
        while (*percent != '\0' && *percent != '%') ++percent;
        put_text(format, static_cast<std::size_t>(percent - format));
        if (*percent != '\0') {
            std::va_list args;
            va_start(args, format);
            print_conversions(percent, &args);
            va_end(args);
        }
    }
    present();
}

// Text at the cursor as console_print("%s", text) writes it.
void console_write(const char* text, std::size_t size) {
    put_text(text, size);
    present();
}

// Formatted as console_print formats, into `out`.
int console_vformat(char* out, std::size_t size, const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    buffer_sink buffer{out, size};
    print_format(buffer, format, &copy);
    va_end(copy);
    if (size > 0) out[std::min(buffer.length, size - 1)] = '\0';
    return static_cast<int>(buffer.length);
}
