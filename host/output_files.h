// The files the machine writes, kept apart from the files it reads and from
// each other: an output that names an input (by any path: "./", a symbolic
// or a hard link) would destroy it, and two outputs in one file mix. Files
// are told apart by device and inode, after the output is opened and before
// anything is written or truncated. An output opens without truncating and
// claims its file here (open_output_fd does both); once every output of the
// run is claimed, output_files_empty() empties those written from empty.
#pragma once

#include <string>

// Forgets every input and output (a new boot).
void output_files_reset();
// `label` ("--com1=file:in.log") reads the file at `path`; an output may not
// name it. A path that cannot be looked at is no file to keep.
void output_files_input(const std::string& label, const char* path);
// The same for a descriptor read from (standard input).
void output_files_input_fd(const std::string& label, int fd);
// `option` ("--trace") writes to `fd`, opened from `path`: false with one
// line naming both in `error` when the file is an input's or another
// output's. Else the file is the output's, to be emptied when `from_empty`.
bool output_files_claim(const char* option, const char* path, int fd, bool from_empty, std::string& error);
// Empties the claimed files written from empty (regular files: a FIFO or a
// device has nothing to empty); false with the problem in `error`. The
// descriptors claimed must still be open.
bool output_files_empty(std::string& error);
