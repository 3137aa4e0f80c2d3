// The files the machine writes, kept apart from the files it reads and from
// each other: an output that names an input (by any path: "./", a symbolic
// or a hard link) would destroy it, and two outputs in one file mix. Files
// are told apart by device and inode, after the output is opened and before
// anything is written or truncated. An output opens without truncating and
// claims its file here (open_output_fd does both); once every output of the
// run is claimed, output_files_empty() empties those written from empty.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The files of the run, a part of the run (host/run.h) (writer: the
// functions below, at boot).
struct output_files_state {
    struct known_file {
        std::string label;  // the option and the path as given
        dev_t device;
        ino_t inode;
        int empty_fd = -1;  // an output's descriptor, while it is to be emptied
    };
    std::vector<known_file> inputs;
    std::vector<known_file> outputs;
};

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

// Opens an output file that `option` names for writing (appending or from
// empty), never through a symbolic link at its last component, and claims
// it (host/output_files.h): -1 with the problem, naming the option and the
// file, in `error`, and nothing written or truncated.
int open_output_fd(const char* option, const char* path, bool append, std::string& error);
// The same for a file whose writer replaces its content itself, from its
// start, never leaving it empty: opened without appending, and claimed
// without being emptied.
int open_output_fd_in_place(const char* option, const char* path, std::string& error);
// The problem of a write to an output file that failed with `reason`.
std::string output_problem(const char* option, const char* path, int reason);
