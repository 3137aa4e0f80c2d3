// For tests that replay the real receivers' captures of the shared corpus.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

// Every capture (".log") of the corpus, in the order of their names.
inline std::vector<std::filesystem::path> corpus_logs() {
    std::vector<std::filesystem::path> logs;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(NMEAMON_CORPUS_DIR))
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}
