// The machine's options: one table that getopt_long parses by and that the
// help is written from.
#include "host/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/script.h"
#include "lines/lines.h"

namespace {

// One word of an option's value that chooses a setting.
struct choice {
    // Compared by content with the value from the command line, so a choice matches only as the
    // whole word in the same case.
    std::string_view word;
    bool chosen;
};

// The values of --pace: the capture's own clock (the default) or the line rate.
constexpr std::array<choice, 2> pace_choices = {{{"capture", false}, {"line", true}}};

// The lines below an option's help that list what its value may be.
std::string line_kinds_details();
// Declared ahead of the table because its rows hold the addresses of both functions; the bodies
// follow further down, next to the layout constants they use.
std::string script_details();

// One option. It sets `flag` (true, or the choice its value names), points
// `text` at its value, or wires its value to COM`port`.
struct option_row {
    // Also the key that abbreviations and error messages are built from, so what the user reads in
    // a message is spelled as in the help.
    const char* name;             // the long name, without "--"
    char letter = 0;              // the short form, or 0
    const char* value = nullptr;  // the value's placeholder; nullptr: takes none
    bool machine_options::*flag = nullptr;
    std::span<const choice> choices = {};
    const char* machine_options::*text = nullptr;
    int port = 0;  // 1 to 4 for --com1 to --com4
    // For --help; nullptr on a row shown with the one before it.
    const char* help = nullptr;
    // Called after the row's own help text; what it returns is appended as it is, so it must bring
    // its own indentation and end its last line with a newline.
    std::string (*details)() = nullptr;
};

// The order matters in three ways: the help lists the rows as they stand here, a row without help
// belongs to the nearest one above that has it, and a row's index becomes its getopt value. A new
// option needs a row here and a member in machine_options; parsing and help then follow from the
// row.
constexpr std::array option_rows = {
    option_row{.name = "com1",
               .value = "LINE",
               .port = 1,
               .help = "what is wired to serial port COM1 .. COM4. A port without its own --comN is the host's "
                       "/dev/ttyS0 .. /dev/ttyS3 when that can be opened (in a terminal), else none; with "
                       "--script, every such port is wired to the script. LINE is one of:",
               .details = line_kinds_details},
    option_row{.name = "com2", .value = "LINE", .port = 2},
    option_row{.name = "com3", .value = "LINE", .port = 3},
    option_row{.name = "com4", .value = "LINE", .port = 4},
    option_row{.name = "headless",
               .flag = &machine_options::headless,
               .help = "run without a terminal, on virtual time, until the input is done: the script, or "
                       "without --script every line at its end"},
    option_row{.name = "script",
               .value = "FILE",
               .text = &machine_options::script,
               .help = "with --headless: a timeline of events, one a line; at its end the program is sent "
                       "SIGTERM:",
               .details = script_details},
    option_row{.name = "screen-out",
               .value = "FILE",
               .text = &machine_options::screen_out,
               .help = "when the program ends, write the 80x25 screen to FILE as UTF-8 text (- for standard "
                       "output)"},
    option_row{.name = "trace",
               .value = "FILE",
               .text = &machine_options::trace,
               .help = "write the machine-level events to FILE (- for standard output)"},
    option_row{.name = "record",
               .value = "FILE",
               .text = &machine_options::record,
               .help = "append every byte the driven port receives to FILE, as it came: a capture that "
                       "file:FILE replays"},
    option_row{.name = "log",
               .value = "FILE",
               .text = &machine_options::log,
               .help = "append the machine's own events to FILE, one timestamped line each: start and exit, "
                       "the lines' state changes and their errors"},
    option_row{.name = "gpx",
               .value = "FILE",
               .text = &machine_options::gpx,
               .help = "write a GPX 1.1 track of the driven port's line to FILE (emptied first): a point for "
                       "each of the receiver's epochs with a fix, its UTC time (with the receiver's fraction) "
                       "and date from the sentences, latitude, longitude and, with the receiver's digits, "
                       "elevation, satellites used and DOPs; a new segment after a gap without a fix; whole "
                       "after every point and closed at every exit"},
    option_row{.name = "html",
               .value = "FILE",
               .text = &machine_options::html,
               .help = "write the driven port's line as one HTML page to FILE, which needs nothing else (no "
                       "script, no outside address): a summary (source, talkers and systems, time span, epochs, "
                       "time to first fix, fix shares, line health, a standing receiver's accuracy) and charts of "
                       "the fix over time, the satellites in view and used, each satellite's signal, the sky, "
                       "the position and its spread, the DOPs and the altitude; written at the end and, in a "
                       "terminal, every 10 s, replaced whole"},
    option_row{.name = "json",
               .value = "FILE",
               .text = &machine_options::json,
               .help = "write the same facts to FILE as JSON: a summary (with the accuracy: mean, CEP50, CEP95, "
                       "CEP99, 2DRMS, sigma east, north and up), every epoch (time, fix, position, altitude, "
                       "HDOP, satellites used and in view, with the receiver's digits; null where it gave "
                       "nothing) and each satellite's samples of elevation, azimuth and signal; written as "
                       "--html is"},
    option_row{.name = "csv",
               .value = "FILE",
               .text = &machine_options::csv,
               .help = "write every epoch to FILE as a row of CSV after a header row: the columns of the JSON's "
                       "epochs, the speed in knots and the course; written as --html is"},
    option_row{.name = "fast", .flag = &machine_options::fast, .help = "replay captures as fast as they go"},
    option_row{.name = "pace",
               .value = "line",
               .flag = &machine_options::pace_line,
               .choices = pace_choices,
               .help = "replay captures at the line rate of the port; by default (--pace=capture) a capture "
                       "plays at the pace its receiver sent it, by the UTC times of its sentences"},
    option_row{
        .name = "loop", .flag = &machine_options::loop, .help = "replay captures again from the start at their end"},
    option_row{.name = "as-sent",
               .flag = &machine_options::as_sent,
               .help = "give the UART every receiver's bytes exactly as received; without it each receiver "
                       "line adapts the receiver's dialect to GP: a CR before every lone LF, the GP talker on "
                       "the sentence types the program knows, and the GSV cycles of each epoch merged into one "
                       "GP cycle of the 16 strongest satellites; a capture's notes (lines that begin with #) "
                       "are handed over too"},
    option_row{.name = "report",
               .flag = &machine_options::report,
               .help = "at the end, write a summary of each file: capture, as its replay read it, to standard "
                       "output: sentences per talker and type with their checksums; notes, binary and other "
                       "text; the time span and its largest gap, the fix share, the time to the first fix, "
                       "the share of each kind of fix, HDOP, altitude, the longest stretch without a fix, "
                       "the load and the satellites per constellation. Needs a --comN=file:PATH"},
    option_row{.name = "share",
               .flag = &machine_options::share,
               .help = "open a serial device that another program holds in exclusive mode anyway; without it "
                       "such a device is busy, its holder is named and it is tried again every second"},
    option_row{.name = "help", .letter = 'h', .flag = &machine_options::help, .help = "show this help and exit"},
    option_row{.name = "version",
               .letter = 'V',
               .flag = &machine_options::version,
               .help = "show the program's name and version and exit"},
};

// Each row does one thing, takes a value exactly when it stores one or
// chooses by it, and the ports are COM1 to COM4, each once.
constexpr bool rows_are_sound() {
    // Counts the port rows seen so far, which is also the number of the last one when they stand
    // in order.
    int ports = 0;
    for (const option_row& row : option_rows) {
        // The kind of target a row has decides what take() writes, so exactly one of the three may
        // be set. --pace counts as one action: its choices only say which value its flag gets.
        const int actions = (row.flag != nullptr ? 1 : 0) + (row.text != nullptr ? 1 : 0) + (row.port != 0 ? 1 : 0);
        const bool stores_value = row.text != nullptr || row.port != 0 || !row.choices.empty();
        // A placeholder is what makes getopt_long demand a value. A plain flag with one would
        // swallow the next argument and ignore it; a text or port row without one would be handed
        // an empty string.
        if (actions != 1 || (row.value != nullptr) != stores_value) return false;
        // The port rows must stand in rising order without gaps: com1 raises the count to 1, com2
        // to 2. With com2 first, 2 would be compared with 1 and the build would stop.
        if (row.port != 0 && row.port != ++ports) return false;
    }
    // The full count means that each slot of machine_options::com has its option and that port - 1
    // stays inside the array. The first row needs help because a row without it is shown with the
    // row before, and the first has none.
    return ports == MACHINE_PORTS && option_rows[0].help != nullptr;
}
// Checked while compiling, so take() and the help can rely on these rules without testing them at
// run time.
static_assert(rows_are_sound());

// The paragraph before the options.
constexpr const char* HELP_INTRO =
    "The program runs on an emulated PC. The machine's options come first; the first argument that is not one "
    "of them, and everything after it or after \"--\", goes to the program, which reads its first argument as a "
    "decimal number for its command script.";
// The paragraphs after the options.
constexpr const char* HELP_NOTES[] = {
    "A long option may be shortened to any beginning that names only it; its value follows \"=\" or comes as "
    "the next argument.",
    "A headless run without --script refuses at start a line that never ends: the demo receiver without :N, "
    "and a device or network line unless --record, --log, --gpx, --html, --json or --csv keeps what it sends "
    "until a signal ends the run.",
    "The exit status is the program's; 2 means bad options or unreadable files, 3 that the program did not "
    "end after its input, 4 that the port the program drove never received a byte because its line failed "
    "(the line's problem is then said on standard error at the end), 5 that the program ended with 0 but an "
    "output file could not be written. Output files are never opened through a symbolic link.",
    "In a terminal of 26 rows or more, the row below the screen is the status line (in a smaller one, the "
    "terminal's own): the port with its speed and format, what is wired to it and in what state, the load, "
    "sentences a second with how many had a good, a bad or no checksum, what the adapter changed, and the "
    "bytes in and out. Ctrl-C sends the program SIGINT.",
};

// getopt_long's value for each row: its letter, or one past the letters.
constexpr int FIRST_LONG_VALUE = 256;
// Short and long form of a lettered row share one value, so -h and --help both arrive as 'h'. Rows
// without a letter start above any single character: com1 in row 0 is 256, com2 is 257. No letter
// may be ':' or '?', which getopt_long returns for its own errors.
int getopt_value(std::size_t row) {
    const char letter = option_rows[row].letter;
    return letter != 0 ? letter : FIRST_LONG_VALUE + static_cast<int>(row);
}

// The row getopt_long returned `value` for, or nullptr.
const option_row* row_of(int value) {
    // The inverse of getopt_value(), found by trying each row. A value that belongs to no row,
    // such as 0 or an unlisted letter, gives nullptr, which the parser takes as an unknown option.
    for (std::size_t i = 0; i < option_rows.size(); ++i)
        if (getopt_value(i) == value) return &option_rows[i];
    return nullptr;
}

// The table as getopt_long takes it, ended by a row of zeros.
std::array<option, option_rows.size() + 1> getopt_table() {
    // One entry longer than the rows and zeroed by the braces; the loop leaves that last entry
    // alone, and getopt_long stops its search there.
    std::array<option, option_rows.size() + 1> table{};
    // The null third field makes getopt_long return the row's value instead of storing it through
    // a pointer, so every option comes back through the one loop in parse_machine_options().
    for (std::size_t i = 0; i < option_rows.size(); ++i)
        table[i] = {option_rows[i].name, option_rows[i].value != nullptr ? required_argument : no_argument, nullptr,
                    getopt_value(i)};
    return table;
}

// "-h" and "-V", with ":" first so that a missing value is told apart.
std::string getopt_letters() {
    // The "+" stops parsing at the first argument that is not an option. Without it getopt_long
    // would reorder argv and take options meant for the program as the machine's own.
    std::string letters = "+:";
    // The letters are added bare, which tells getopt they take no value. That fits the two
    // lettered rows; one that took a value would need a ':' after its letter.
    for (const option_row& row : option_rows)
        if (row.letter != 0) letters += row.letter;
    return letters;
}

// `words` as "a, b or c".
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with " or ", the ones between with a comma; a single word gets
        // neither, and no words give an empty text.
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// Why the argument `arg` named no option: another option's shortening, or
// no option at all.
std::string unknown_option(std::string_view arg, int letter) {
    // A short option is named by its letter and not by the argument, because letters can be
    // grouped: in "-hx" the h is accepted and the message must point at x.
    if (!arg.starts_with("--")) return "unknown option '-" + std::string(1, static_cast<char>(letter)) + "'";
    std::string_view name = arg.substr(2);
    // Cuts off a value given with "=", so that "--s=x" is compared as "s". Without "=" find()
    // gives npos and the whole name stays.
    name = name.substr(0, name.find('='));
    std::vector<std::string> candidates;
    // Collects the options the name could be short for, in table order. "--s" finds three, which
    // gives: ambiguous option '--s': --script, --screen-out or --share.
    for (const option_row& row : option_rows)
        if (std::string_view(row.name).starts_with(name)) candidates.push_back(std::string("--") + row.name);
    if (candidates.size() > 1) return "ambiguous option '--" + std::string(name) + "': " + listed(candidates);
    return "unknown option '" + std::string(arg) + "'";
}

// True when `arg` is a negative number, which is the program's argument.
bool is_negative_number(const char* arg) { return arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9'; }

// Takes the option of `row` with its value into `out`.
bool take(const option_row& row, const char* value, machine_options& out, std::string& error) {
    const std::string name = std::string("--") + row.name;
    // An empty value is refused for every row that takes one, both for "--trace=" and for a value
    // missing at the end of the command line, which the parser passes in as "". `value` is read
    // here, so it may be empty but not null.
    if (row.value != nullptr && *value == '\0') {
        error = name + " needs a value: " + name + "=" + row.value;
        return false;
    }
    // A port given twice is an error that shows both values. The text options below have no such
    // check: a later --trace replaces an earlier one.
    if (row.port != 0) {
        const char*& com = out.com[row.port - 1];
        if (com != nullptr) {
            error = name + " is given twice: " + name + "=" + com + " and " + name + "=" + value;
            return false;
        }
        // Only the pointer is kept. It points into argv, so the strings of argv must outlive the
        // options.
        com = value;
    }
    if (row.text != nullptr) out.*row.text = value;
    if (row.flag != nullptr && row.choices.empty()) out.*row.flag = true;
    // The value must equal one of the choices, and the flag is set only on a match. "--pace=fast"
    // leaves it as it was and gives: --pace takes capture or line, not 'fast'.
    if (!row.choices.empty()) {
        std::vector<std::string> words;
        for (const choice& c : row.choices) {
            if (c.word == value) {
                out.*row.flag = c.chosen;
                return true;
            }
            words.emplace_back(c.word);
        }
        error = name + " takes " + listed(words) + ", not '" + value + "'";
        return false;
    }
    return true;
}

// True when some --comN is a capture.
bool has_capture_line(const machine_options& options) {
    // Ports that were not given are null here, which line_is_capture() answers with false.
    for (const char* line : options.com)
        if (line_is_capture(line)) return true;
    return false;
}

// The widest text of the help, and the column its option texts start in.
constexpr std::size_t HELP_WIDTH = 79;
// Shared by the option texts and the closing note of script_details(), so that both line up; a
// label too wide for it gets a line of its own.
constexpr std::size_t HELP_COLUMN = 20;
constexpr std::size_t OPTION_INDENT = 2;

// `text` wrapped at word breaks into lines of HELP_WIDTH, each but the
// first led by `indent` blanks; the first goes on after `used` columns.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t used) {
    // Goes word by word and decides before each one whether it still fits. The text is only split
    // at blanks, so a newline inside it would not reset the column count.
    std::string out;
    std::size_t column = used;
    bool line_empty = true;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        // Drops the word and the blank after it. The last word has no blank behind it, and the
        // limit keeps the removal within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        // The 1 is the blank before the word: at column 70 a word of 8 ends at 79 and stays, one
        // of 9 moves to the next line. A word wider than the whole line is still written, since an
        // empty line is never broken again.
        if (!line_empty && column + 1 + word.size() > HELP_WIDTH) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
    }
    // The result ends with a newline even for an empty text, and callers count on that when they
    // append the next block.
    return out + "\n";
}

// How the help names an option: "-h, --help", "--trace=FILE".
std::string help_label(const option_row& row) {
    // Used both for a row's own label and for the end of a range such as "--com1=LINE ..
    // --com4=LINE".
    std::string label;
    if (row.letter != 0) label = std::string("-") + row.letter + ", ";
    label += std::string("--") + row.name;
    if (row.value != nullptr) label += std::string("=") + row.value;
    return label;
}

// The local buffer is turned into a std::string on return, so the text is copied up to its
// terminating zero before the buffer goes away.
std::string line_kinds_details() {
    constexpr std::size_t LINE_HELP_SIZE = 2048;
    char kinds[LINE_HELP_SIZE];
    lines_kinds_help(kinds, sizeof kinds);
    return kinds;
}

// The events of a script, for the help of --script.
struct event_help {
    // The event's word with its argument as shown in the left column; its length is limited by
    // EVENT_COLUMN.
    const char* event;
    const char* text;
};
constexpr std::array<event_help, 6> script_events = {{
    {"rx TEXT", "the receiver sends TEXT (\\r \\n \\t \\\\ \\xHH)"},
    {"rxfile PATH", "the receiver sends the file at PATH (relative to FILE), a regular file, read as it is taken"},
    {"rx-burst TEXT", "as rx, all bytes in one wake"},
    {"key NAME", "a keystroke: F1-F12, Esc, Enter, Tab, Backspace, Alt-A..Alt-Z, Up, Down, Left, Right, Home, "
                 "End, PgUp, PgDn, Ins, Del, a printable character, code:N, ext:N (scan code N)"},
    {"keys NAME ...", "several keystrokes waiting at once"},
    {"signal NAME", "INT, TERM, ILL, SEGV or ABRT, as a request"},
}};
constexpr std::size_t EVENT_INDENT = 6;
// Must be larger than EVENT_INDENT plus the longest event, because the padding is an unsigned
// subtraction that would wrap to a huge count. The longest now, "keys NAME ..." and "rx-burst
// TEXT", have 13 characters and end at column 19, which leaves two blanks.
constexpr std::size_t EVENT_COLUMN = 21;

// Each event becomes an indented name, padding, and its text wrapped in the right column. The
// closing note goes back to the column of the option texts, since it speaks of the whole script.
std::string script_details() {
    std::string text;
    for (const event_help& e : script_events) {
        const std::string name = std::string(EVENT_INDENT, ' ') + e.event;
        text += name + std::string(EVENT_COLUMN - name.size(), ' ') + wrapped(e.text, EVENT_COLUMN, EVENT_COLUMN);
    }
    const std::string note = "Blank lines and lines starting with # are skipped; a script has at most " +
                             std::to_string(SCRIPT_MAX_BYTES) + " bytes.";
    return text + std::string(HELP_COLUMN, ' ') + wrapped(note, HELP_COLUMN, HELP_COLUMN);
}

}  // namespace

// Tests only the prefix, not whether the file exists or a path follows: a bare "file:" counts as a
// capture. Null, a port that was not given, does not.
bool line_is_capture(const char* line) {
    return line != nullptr && std::string_view(line).starts_with(CAPTURE_LINE_PREFIX);
}

// Options are stored one by one as getopt_long finds them, and the rules between options are
// checked after the loop, so their order on the command line does not matter. On false, `out` may
// already hold the options before the bad one.
bool parse_machine_options(int argc, char** argv, machine_options& out, std::string& error) {
    // Clears everything to null, false and 0. take() relies on it: a port slot that is not null
    // counts as given twice.
    out = machine_options{};
    // Built once from the constant rows, and never written after.
    static const std::array<option, option_rows.size() + 1> table = getopt_table();
    static const std::string letters = getopt_letters();
    // Silences getopt's own messages on standard error; each problem is put into `error` for the
    // caller instead.
    opterr = 0;
    // 0 starts getopt afresh on this argv.
    optind = 0;
    for (;;) {
        // optind is 0 only before the first call, which starts at argv[1].
        const int at = optind == 0 ? 1 : optind;
        // Checked before getopt_long sees the argument, which would otherwise read "-5" as a short
        // option named 5. A negative number that follows an option as its value is not affected,
        // because getopt_long has consumed it by then.
        if (at < argc && is_negative_number(argv[at])) break;
        const int value = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
        // Reached at the end of argv, at the first argument that is not an option, or at "--",
        // which getopt_long steps over so that optind is already past it.
        if (value == -1) break;
        // On an error the value is only ':' or '?', and optopt says which option was meant. For a
        // name getopt_long could not resolve, optopt matches no row and the result is nullptr.
        const option_row* row = row_of(value == ':' || value == '?' ? optopt : value);
        // The empty value makes take() fail with its usual message, such as "--trace needs a
        // value: --trace=FILE", so a missing and an empty value read the same.
        if (value == ':' && row != nullptr) return take(*row, "", out, error);
        // A known option together with '?' means that a value was attached to one that takes none,
        // as in "--fast=1".
        if (value == '?' && row != nullptr) {
            error = std::string("--") + row->name + " takes no value";
            return false;
        }
        if (value == '?' || row == nullptr) {
            // Uses the index saved before the call, because getopt_long may have moved optind past
            // the argument it rejected.
            error = unknown_option(at < argc ? argv[at] : "", optopt);
            return false;
        }
        if (!take(*row, optarg != nullptr ? optarg : "", out, error)) return false;
    }
    // optind is still 0 when the very first argument is a negative number, since the loop then
    // ended before any getopt_long call: for "-5" alone the result is 1. After "--fast -5" it is
    // 2. With no program arguments it equals argc.
    out.first_program_arg = optind == 0 ? 1 : optind;
    // --help and --version skip this check and the next, so they work whatever else was given with
    // them. A bad option has already failed in the loop, even beside --help.
    if (out.script != nullptr && !out.headless && !out.help && !out.version) {
        error = "--script needs --headless";
        return false;
    }
    if (out.report && !out.help && !out.version && !has_capture_line(out)) {
        error = "--report needs a capture: --comN=file:PATH";
        return false;
    }
    return true;
}

// Three parts in order: the introduction, the rows of the table with their details, and the notes.
// The rows are the ones the parser uses, so an option cannot be accepted under a name the help
// spells differently.
std::string machine_options_help() {
    std::string text = wrapped(HELP_INTRO, 0, 0) + "\nMachine options:\n";
    for (std::size_t i = 0; i < option_rows.size(); ++i) {
        const option_row& row = option_rows[i];
        // Such a row has already been shown as the end of the range that began with an earlier
        // row.
        if (row.help == nullptr) continue;
        // The rows shown with this one make a range: --com1=LINE .. --com4=LINE.
        std::size_t last = i;
        while (last + 1 < option_rows.size() && option_rows[last + 1].help == nullptr) ++last;
        std::string label = help_label(row);
        // For com1 the search above ends at com4, the last row without help before --headless, so
        // one entry covers all four ports.
        if (last != i) label += " .. " + help_label(option_rows[last]);
        text += std::string(OPTION_INDENT, ' ') + label;
        const std::size_t used = OPTION_INDENT + label.size();
        // At least one blank must stand between label and text. "--screen-out=FILE" ends at column
        // 19 and just fits with one; the COM range ends at 28, so its text starts on the next line
        // at the same column.
        if (used + 1 <= HELP_COLUMN) {
            text += std::string(HELP_COLUMN - used, ' ');
        } else {
            text += "\n" + std::string(HELP_COLUMN, ' ');
        }
        text += wrapped(row.help, HELP_COLUMN, HELP_COLUMN);
        if (row.details != nullptr) text += row.details();
    }
    // The text so far ends with a newline, so the extra one puts a blank line before each note.
    for (const char* note : HELP_NOTES) text += "\n" + wrapped(note, 0, 0);
    return text;
}
