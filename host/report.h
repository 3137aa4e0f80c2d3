// The capture report of --report: what a capture holds, per talker and
// sentence type, for a receiver's owner to see whether it is healthy. It
// reads the bytes its replay reads, as the replay reads them: a capture is
// read once, whatever kind of file it is, and the report covers what the
// run read of it.
//
// The capture divides as nmea0183::sentence_reader frames stored captures:
// sentences, notes (lines that begin with "#"), binary stretches and other
// text. A sentence's checksum is good, bad or missing by the observer's
// rules ("*" and two hex digits of either case, nothing after them). Its row
// is its talker and type ("GP RMC", "GN GGA"), "P" and the maker's code for
// a proprietary one ("P GRM"), "!AI VDM" for an encapsulated one. Times,
// dates, fixes and satellites are read from the sentences whose checksum is
// not bad:
//   - the UTC time of RMC, GGA, GLL and ZDA; the date of RMC and of a ZDA
//     with a four-digit year;
//   - fixes: RMC status A against V, GGA quality above 0 against 0;
//   - the largest gap between consecutive distinct UTC times;
//   - capture time in the capture clock's seconds (lines/capture_clock.h),
//     and the load, its bytes a second against 4800 baud 8N1 (480 bytes/s);
//   - satellites: the distinct PRNs of the GSV of every talker, per system
//     by talker, and by their GP number (nmea0183's table) for GP and GN;
//   - the fix of every epoch of the receiver (nmea0183/epoch.h), from the
//     sentences admitted for the fix as the observer admits them (a good
//     checksum, or none while the capture has carried no good one): the
//     epochs that told the fix and those with one; the time from the
//     first of them to the first with a fix, and its UTC time; the share of
//     each kind of fix (2D or 3D, GPS, DGPS, RTK ...) and of no fix, in
//     whole percents summing to 100; the median (of an even count, the
//     mean of the middle two) and largest HDOP; the range of altitudes;
//     the longest stretch of epochs without a fix, from its first to the
//     next with one (to one interval after the last epoch at the end).
//     Times are the receiver's clock: epochs without a time, and steps of
//     the clock the replay takes as jumps (lines/capture_clock.h), take
//     the receiver's rate (the median interval between consecutive timed
//     epochs), and a figure that used it says it is estimated.
// Last, the receiver's breaches of NMEA 0183 as nmea0183/conformance.h
// finds them in every sentence with its framing, per kind, where each
// first happened; nothing for a clean receiver.
// The report keeps fixed tables, looked up by the bytes of the header, and
// the fix's figures by their distinct values (HDOP, the intervals): a
// capture of any size takes about the same memory, and no sentence is
// formatted or compared as a string on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/options.h"
#include "lines/file_line.h"

// The report of one capture, gathered as its bytes are read.
class capture_report final : public capture_reader {
public:
    capture_report();
    ~capture_report();
    capture_report(const capture_report&) = delete;
    capture_report& operator=(const capture_report&) = delete;

    void read(const std::uint8_t* bytes, std::size_t count) override;
    void read_to_end() override;
    // The summary of what has been read, headed "file:NAME".
    void print(std::FILE* out, const char* name);

    struct tables;

private:
    std::unique_ptr<tables> tables_;
};

// The report's state, a part of the run (host/run.h): the reports of the
// run's file: lines and their paths, by port (writer: report_watch).
struct report_state {
    std::array<std::unique_ptr<capture_report>, MACHINE_PORTS> reports;
    std::array<const char*, MACHINE_PORTS> report_paths = {};
};

// The file: lines among `wiring`, the lines the --comN texts `com` made, are
// read for their report, written on standard output at the end of the run:
// report_at_exit is for machine_at_exit.
void report_watch(serial_line* const wiring[MACHINE_PORTS], const char* const com[MACHINE_PORTS]);
void report_at_exit(int status);
