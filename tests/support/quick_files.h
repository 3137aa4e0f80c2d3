// nmeamon_quick_files: nmeamon with a short interval for a live run's files.
#pragma once

#include <cstdint>

// Two seconds: a test sees several writes while a one-second capture is
// far from over.
constexpr std::uint64_t QUICK_FILES_INTERVAL_NS = 2'000'000'000;
