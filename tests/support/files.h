// For tests that read and write files: a whole file's bytes, text cut into
// lines, and a folder of the test's own that goes when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The whole file, byte for byte, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of `text` without their "\n"; a last line without one counts.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A new folder nmeamon-STEM-XXXXXX in the temporary folder ($TMPDIR or
// /tmp), of a name no other test running alongside has, removed with
// everything in it at the end of its scope.
class temp_dir {
public:
    explicit temp_dir(const std::string& stem) {
        std::error_code ignored;
        std::string name = (std::filesystem::temp_directory_path(ignored) / ("nmeamon-" + stem + "-XXXXXX")).string();
        if (::mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~temp_dir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};
