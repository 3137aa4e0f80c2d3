// For tests that replay the real receivers' captures of the shared corpus:
// its folder is the build's NMEAMON_CORPUS_DIR, and a test that needs it
// skips, saying where it looked, when the folder is not there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

// Whether the corpus folder is there to read.
inline bool corpus_present() {
    std::error_code ignored;
    return std::filesystem::is_directory(NMEAMON_CORPUS_DIR, ignored);
}

// Skips the test that uses it when the corpus is not there.
#define SKIP_WITHOUT_CORPUS()                                                                       \
    do {                                                                                            \
        if (!corpus_present())                                                                      \
            GTEST_SKIP() << "no receiver captures at " NMEAMON_CORPUS_DIR                           \
                            " (configure with -DNMEAMON_CORPUS_DIR=FOLDER to point at the corpus)"; \
    } while (false)

// Every capture (".log") of the corpus, in the order of their names; none
// when the corpus is not there.
inline std::vector<std::filesystem::path> corpus_logs() {
    std::vector<std::filesystem::path> logs;
    if (!corpus_present()) return logs;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(NMEAMON_CORPUS_DIR))
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}
