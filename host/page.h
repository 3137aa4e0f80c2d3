// --html=FILE: the run as one HTML5 page that needs nothing else: inline
// CSS and SVG, no script, no address, font or image from outside. A summary
// (source, talkers and systems, time span, epochs, time to first fix, fix
// shares, line health, a standing receiver's accuracy) over seven charts,
// each with axes, units and a legend:
//   - the fix over time, a band coloured by kind, gaps left empty;
//   - satellites in view per system and used over time;
//   - each satellite's C/N0 over time as a heat map grouped by system;
//   - the sky: each satellite's path by azimuth and elevation, coloured by signal;
//   - position: a standing receiver's fixes in metres east and north of the
//     mean with the CEP 50 and 95 circles, a moving one's track in local metres;
//   - HDOP (PDOP and VDOP where sent) over time;
//   - altitude over time.
// Long series are reduced per pixel column, their minimum and maximum kept:
// never cut, and a day at 1 Hz makes a page of some hundreds of kilobytes.
#pragma once

#include "host/data_files.h"
#include "host/run_data.h"

// Writes the page to `fd`; 0, or the errno of a write that failed.
int write_page(int fd, const run_data& data, const run_summary& summary, const run_context& context);
