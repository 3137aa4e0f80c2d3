// --gpx=FILE: a GPX 1.1 track of the valid fixes of the line the program
// drives, one track point per second of fix with its time, position and,
// where GGA gives them, elevation, satellites used and HDOP; a new segment
// after a stretch without a fix. Every point is written when its second is
// over, with the closing tags behind it, so that the file is whole at any
// moment (a crash loses at most the last second, a full disk or a size
// limit the points that did not fit). Times come from the
// sentences (the date from RMC or ZDA), never from the host's clock.
#pragma once

#include <string>

#include "nmea0183/fix.h"

// Opens FILE for the track, claimed as an output, and writes the whole
// empty document over what it held; `lines` are the --comN texts, the
// driven one of which names the track. False with the problem in `error`;
// a document that cannot be written fails the track, not the boot. The
// last output a boot opens.
bool track_open(const char* path, const char* const* lines, int line_count, std::string& error);
// True while a track is open and has not failed.
bool track_active();
// What a GGA, RMC or ZDA sentence of the driven port's line says, as received.
void track_sentence(const nmea0183::fix_report& report);
// Writes the last second's point and closes; says on standard error and in
// the exit status when the file could not be written. Safe to call when
// nothing is open.
void track_close();
// The fault path's close: plain writes, no library calls.
void track_emergency_close();
// Why the track stopped (0 while it runs or when none was asked for).
int track_failure();
