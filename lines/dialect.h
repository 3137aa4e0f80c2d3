// The receiver line's dialect adapter. Between what an attachment receives
// and what the UART is given, it does what an NMEA multiplexer does on the
// wire, so that a modern receiver reaches the program in the GP dialect:
//
//  - a line feed that does not follow a carriage return gets one before it;
//  - the sentences of a receiver's other talkers (GN, GL, GA, GB, BD, GQ,
//    QZ, GI) whose type the program knows get the GP talker, their checksum
//    changed by the same difference, so that a good one stays good and a
//    wrong one stays wrong;
//  - the satellites-in-view cycles of one epoch (every talker, every signal)
//    become one GP cycle of at most 16 satellites in at most four messages,
//    the strongest kept, listed in the order of their numbers. The cycle
//    goes out when the epoch ends: at the next sentence of a known type once
//    every cycle is whole, at the next epoch's RMC or GGA time when one
//    never is, or when the line goes quiet; never in the middle of a
//    sentence, so that what the UART gets is whole sentences.
//
// A stream that is GP already, with CR LF endings and one GSV cycle an
// epoch, passes byte for byte. dialect_adapter (dialect_scan.h) is the
// byte-stream transformer, with fixed buffers; gsv_merge (gsv_merge.h) merges
// an epoch's satellites; dialect_line (dialect_line.h) wraps a line with the
// adapter.
#pragma once

#include "lines/dialect_line.h"
#include "lines/dialect_scan.h"
#include "lines/gsv_merge.h"
