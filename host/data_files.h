// The run as data: --json=FILE and --csv=FILE, every epoch, never reduced.
//
// JSON: one object with
//   "summary":    source, talkers, systems (satellites seen of each), start
//                 and end, epochs, fixes, ttff_s, fix_kinds (epochs by kind,
//                 "none" those without a fix), fix_dimensions, hdop (min,
//                 median, max of the fixes), line (sentences by checksum),
//                 standing, and accuracy (host/accuracy.h: mean {lat, lon,
//                 alt}, cep50_m, cep95_m, cep99_m, drms2_m, sigma_east_m,
//                 sigma_north_m, sigma_up_m, fixes);
//   "epochs":     one object an epoch: time (ISO 8601 with the receiver's
//                 fraction, "Z"; the time alone without a date), fix (the
//                 kind's word, "none"), dimension (2 or 3), lat, lon, alt,
//                 hdop, used, in_view;
//   "satellites": system, number and samples, each [epoch, elevation,
//                 azimuth, snr] with epoch the index into "epochs".
// null wherever the receiver gave nothing; figures with the receiver's digits.
// CSV: a header row, then one row an epoch: the epochs' columns and the
// receiver's speed (knots) and course (degrees), empty where it gave none.
#pragma once

#include <string>
#include <vector>

#include "host/observer.h"
#include "host/run_data.h"

// What the files say of the run beside its epochs.
struct run_context {
    std::string source;                // "COM1 file:drive.log"
    std::vector<std::string> talkers;  // "GP", "GL", in the order first seen
    line_health health{};
    // The receiver's breaches of the standard, or nullptr when none were looked for.
    const nmea0183::conformance_checker* problems = nullptr;
};

// The kinds of fix as the data files name them, by nmea0183::fix_kind.
constexpr std::array<const char*, nmea0183::FIX_KIND_NAMES.size()> FIX_KIND_WORDS = {
    "none", "gps", "dgps", "pps", "rtk_fixed", "rtk_float", "dead_reckoning", "manual", "simulated"};

// `text` as the inside of a JSON string: its control bytes and the bytes
// above 0x7F as \xHH text (host/escape.h's escape_controls), then
// quotes and backslashes escaped.
std::string json_text(const std::string& text);

// Writes the JSON to `fd`; 0, or the errno of a write that failed.
int write_json(int fd, const run_data& data, const run_summary& summary, const run_context& context);
// Writes the CSV to `fd`; 0, or the errno of a write that failed.
int write_csv(int fd, const run_data& data);
