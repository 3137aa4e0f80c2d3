// --gpx=FILE: a GPX 1.1 track of the valid fixes of the line the program
// drives, one track point per epoch with a fix (nmea0183/epoch.h, as the
// observer hands them on): its time with the receiver's fraction of a second,
// its position, and where the receiver gave them its elevation, satellites
// used and DOPs, each with the receiver's own digits; a new segment after a
// stretch without a fix. Every point is written when its epoch is over,
// with the closing tags behind it, so that the file is whole at any moment
// (a crash loses at most the last epoch, a full disk or a size limit the
// points that did not fit). Times come from the sentences
// (the date from RMC or ZDA), never from the host's clock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "host/output_sink.h"
#include "nmea0183/epoch.h"

// The track's state, a part of the run (host/run.h) (writer: the functions
// below, on the machine's thread; the fault path only reads it).
struct track_state {
    int track_fd = -1;
    int failure = 0;
    const char* path_text = nullptr;
    const char* const* line_texts = nullptr;
    int line_text_count = 0;
    bool seekable = false;
    bool regular = false;  // a regular file, which can be cut (not /dev/null)
    off_t body_end = 0;
    // The closing tags the file ends with, after body_end (a file that seeks).
    const char* tail_in_file = nullptr;
    // The writer of a file that cannot seek.
    output_sink stream_sink;
    bool named = false;
    bool segment_open = false;
    bool gap_pending = false;
    std::int64_t last_point_ms = -1;  // the receiver's clock at the last point written
};

// Opens FILE for the track, claimed as an output, and writes the whole
// empty document over what it held; `lines` are the --comN texts, the
// driven one of which names the track. False with the problem in `error`;
// a document that cannot be written fails the track, not the boot. The
// last output a boot opens.
bool track_open(const char* path, const char* const* lines, int line_count, std::string& error);
// True while a track is open and has not failed.
bool track_active();
// Writes the last second's point and closes; says on standard error and in
// the exit status when the file could not be written. Safe to call when
// nothing is open.
void track_close();
// The fault path's close: plain writes, no library calls.
void track_emergency_close();
// Why the track stopped (0 while it runs or when none was asked for).
int track_failure();
