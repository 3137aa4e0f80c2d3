// The user's documents against the tables the program runs on: every kind of
// line (lines/lines.cpp), every key of the monitor (monitor/core/keys.cpp)
// and of the machine (host/machine_keys.cpp), and every option in the
// built program's --help, docs/nmeamon.1 and README.md, so that a key or a
// line added to a table and not to the documents fails here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lines/lines.h"
#include "machine/keyboard.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
namespace kb = machine_keyboard;

constexpr std::size_t KINDS_HELP_SIZE = 4096;

// What `command` wrote on standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
        ::pclose(pipe);
    }
    return out;
}

std::string source_file(const std::string& path) { return read_file(fs::path(NMEAMON_SOURCE_DIR) / path); }

// The lines of `text` from the first that starts with `first` up to, not
// including, the next that starts with `end`.
std::vector<std::string> section(const std::string& text, const std::string& first, const std::string& end) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines_of(text)) {
        if (!in && line.rfind(first, 0) == 0) {
            in = true;
            continue;
        }
        if (in && line.rfind(end, 0) == 0) break;
        if (in) out.push_back(line);
    }
    return out;
}

// A line of roff as it reads: fonts and escapes taken out, and the
// arguments of a macro that alternates fonts run together, as it prints
// them (".BI file: PATH" is "file:PATH", ".BR F3 \", \" F4" is "F3, F4").
std::string plain(const std::string& line) {
    std::smatch macro;
    std::string text = line;
    std::string glue = " ";
    if (std::regex_search(line, macro, std::regex(R"(^\.([A-Z]+) ?)"))) {
        text = macro.suffix();
        if (macro[1].length() == 2) glue = "";  // .BI, .BR, .IR, .RB and the like
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false;
    bool in_arg = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (c == ' ' && !quoted) {
            if (in_arg) args.push_back(arg);
            arg.clear();
            in_arg = false;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(arg);
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? "" : glue) + args[i];
    out = std::regex_replace(out, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(out, std::regex(R"(\\-)"), "-");
}

// The tags of a manual section's .TP paragraphs, in plain text.
std::vector<std::string> tags(const std::vector<std::string>& roff) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < roff.size(); ++i)
        if (roff[i].rfind(".TP", 0) == 0) out.push_back(plain(roff[i + 1]));
    return out;
}

// The words of `text` split at spaces and commas, "and" and "to" left out.
std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(std::regex_replace(text, std::regex(","), " "));
    for (std::string word; in >> word;)
        if (word != "and" && word != "to") out.insert(word);
    return out;
}

// The key names of a --help column or a README cell: "F3 to F5" is F3, F4
// and F5.
std::set<std::string> key_names(const std::string& text) {
    std::set<std::string> out = words(text);
    std::smatch range;
    if (std::regex_search(text, range, std::regex(R"(F([0-9]+) to F([0-9]+))")))
        for (int n = std::stoi(range[1]); n <= std::stoi(range[2]); ++n) out.insert("F" + std::to_string(n));
    return out;
}

// The first column of lines laid out in columns two or more spaces apart
// ("  F1          help"), and with `both` the third as well.
std::set<std::string> first_columns(const std::vector<std::string>& lines, bool both) {
    std::set<std::string> out;
    for (const std::string& line : lines) {
        std::vector<std::string> cells;
        const std::regex gap(" {2,}");
        for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end; ++it)
            if (it->length() > 0) cells.push_back(*it);
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            for (const std::string& name : key_names(cells[i])) out.insert(name);
            if (!both) break;
        }
    }
    return out;
}

// The name the documents give the extended key of scan code `scan`, from the
// keyboard's own tables: F1 to F12, or Alt with a letter.
std::string extended_key_name(int scan) {
    for (int n = 1; n <= 12; ++n)
        if (kb::function_key_scan(n) == scan) return "F" + std::to_string(n);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (kb::char_scan(letter) == scan) return std::string("Alt-") + letter;
    return "scan " + std::to_string(scan);
}

// The monitor's key table: each extended key's scan code and action.
std::vector<std::pair<std::string, std::string>> monitor_keys() {
    const std::string source = source_file("monitor/core/keys.cpp");
    std::vector<std::pair<std::string, std::string>> out;
    const std::regex entry(R"(\{\s*(?:\.scan\s*=\s*)?([0-9]+),\s*(?:\.action\s*=\s*)?key_action::(\w+)\s*\})");
    for (std::sregex_iterator it(source.begin(), source.end(), entry), end; it != end; ++it)
        out.emplace_back(extended_key_name(std::stoi((*it)[1])), (*it)[2]);
    return out;
}

// The machine's command keys, grouped by what they do (a command and its
// seconds): the keys of each group, as the documents name them.
std::map<std::string, std::set<std::string>> machine_commands() {
    const std::string source = source_file("host/machine_keys.cpp");
    std::map<std::string, std::set<std::string>> out;
    const std::regex entry(
        R"(\{\s*(?:\.key\s*=\s*)?'(\\?.)',\s*(?:\.what\s*=\s*)?command::(\w+),\s*(?:\.seconds\s*=\s*)?([-\w]+)\s*\})");
    for (std::sregex_iterator it(source.begin(), source.end(), entry), end; it != end; ++it) {
        const std::string key = (*it)[1];
        out[std::string((*it)[2]) + " " + std::string((*it)[3])].insert(key == " " ? "Space" : key);
    }
    return out;
}

class Documents : public ::testing::Test {
protected:
    std::string help_ = output_of((fs::path(NMEAMON_BIN_DIR) / "nmeamon").string() + " --help");
    std::string manual_ = source_file("docs/nmeamon.1");
    std::string readme_ = source_file("README.md");
};

TEST_F(Documents, EveryKindOfLineIsInTheHelpTheManualAndTheReadme) {
    char kinds_help[KINDS_HELP_SIZE];
    lines_kinds_help(kinds_help, sizeof kinds_help);
    const std::vector<std::string> kinds = lines_of(kinds_help);
    ASSERT_GE(kinds.size(), 9u) << kinds_help;
    const std::vector<std::string> manual_tags = tags(section(manual_, ".SH LINES", ".SH"));
    const std::vector<std::string> readme_rows = section(readme_, "| LINE |", "In a terminal");
    for (const std::string& kind : kinds) {
        std::istringstream in(kind);
        std::string spelling;
        in >> spelling;  // "file:PATH", "demo[:N]", "/dev/...[@BAUD]"
        SCOPED_TRACE(spelling);
        EXPECT_THAT(help_, ::testing::HasSubstr(kind));
        EXPECT_THAT(manual_tags, ::testing::Contains(::testing::StartsWith(spelling)));
        // README spells examples: the kind's own letters before its first
        // argument ("file:", "/dev/", "gpsd").
        const std::string prefix = std::regex_replace(spelling, std::regex(R"(^([-a-z:/]*[a-z:/-]).*)"), "$1");
        bool in_readme = false;
        for (const std::string& row : readme_rows) {
            const std::size_t cell_end = row.find(" | ", 1);
            if (row.substr(0, cell_end).find("`" + prefix) != std::string::npos) in_readme = true;
        }
        EXPECT_TRUE(in_readme) << "README's LINE table has no `" << prefix;
    }
}

TEST_F(Documents, EveryKeyOfTheMonitorIsInTheHelpTheManualAndTheReadme) {
    const auto keys = monitor_keys();
    ASSERT_GE(keys.size(), 10u);
    const std::set<std::string> help_keys = first_columns(section(help_, "Keys:", "\x01"), false);
    std::set<std::string> manual_keys;
    for (const std::string& tag : tags(section(manual_, ".SH KEYS", ".SS")))
        for (const std::string& name : words(tag)) manual_keys.insert(name);
    std::set<std::string> readme_keys;
    for (const std::string& row : section(readme_, "| key | action |", "The first argument"))
        if (row.rfind("| ", 0) == 0) readme_keys.merge(key_names(row.substr(2, row.find(" | ", 2) - 2)));
    const std::string manual_keys_text = [&] {
        std::string text;
        for (const std::string& line : section(manual_, ".SH KEYS", ".SS")) text += plain(line) + "\n";
        return text;
    }();
    for (const auto& [name, action] : keys) {
        SCOPED_TRACE(name + ", " + action);
        if (action == "auto_repeat") {
            // It flips a setting that nothing reads: the help and README leave
            // it out, the manual says it is the key not reported.
            EXPECT_THAT(manual_keys_text, ::testing::ContainsRegex(name + "[^0-9]"));
            continue;
        }
        EXPECT_THAT(help_keys, ::testing::Contains(name));
        EXPECT_THAT(manual_keys, ::testing::Contains(name));
        EXPECT_THAT(readme_keys, ::testing::Contains(name));
    }
}

TEST_F(Documents, EveryCommandOfTheMachinesKeysIsInTheHelpAndTheManual) {
    const auto commands = machine_commands();
    ASSERT_GE(commands.size(), 10u);
    const std::set<std::string> help_keys = first_columns(section(help_, "The machine's keys:", "Seconds are"), true);
    std::set<std::string> manual_keys;
    for (const std::string& tag : tags(section(manual_, ".SS The machine's keys", ".SH")))
        for (const std::string& name : words(tag)) manual_keys.insert(name);
    for (const auto& [command, keys] : commands) {
        SCOPED_TRACE(command);
        std::set<std::string> in_help;
        std::set<std::string> in_manual;
        for (const std::string& key : keys) {
            if (help_keys.count(key) != 0) in_help.insert(key);
            if (manual_keys.count(key) != 0) in_manual.insert(key);
        }
        EXPECT_FALSE(in_help.empty()) << "none of its keys in --help";
        EXPECT_FALSE(in_manual.empty()) << "none of its keys in the manual";
    }
}

TEST_F(Documents, EveryOptionOfTheHelpHasItsParagraphInTheManual) {
    std::set<std::string> manual_options;
    for (const std::string& tag : tags(section(manual_, ".SH OPTIONS", ".SH"))) {
        const std::regex option("--?[a-z0-9-]+");
        for (std::sregex_iterator it(tag.begin(), tag.end(), option), end; it != end; ++it)
            manual_options.insert(it->str());
    }
    const std::regex option(R"(^  (?:-[A-Za-z], )?(--[a-z0-9-]+))");
    int options = 0;
    for (const std::string& line : lines_of(help_)) {
        std::smatch found;
        if (!std::regex_search(line, found, option)) continue;
        ++options;
        EXPECT_THAT(manual_options, ::testing::Contains(found[1].str())) << line;
    }
    EXPECT_GE(options, 15);
}

}  // namespace
