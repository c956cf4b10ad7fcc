#pragma once
// The top level of the tool's work: one pass over the named files.

namespace romid {

// The six usage lines, in order, followed by a null entry. Line 1 begins
// "romid, ver 1.10 -- "; lines 2 and 4 are empty.
extern const char* const usageText[7];

// With count < 2, writes the usage lines to standard output, each followed
// by a line end. Otherwise inspects list[1] to list[count - 1] in order (list
// entry 0 is never used): a name that cannot be opened for reading (missing,
// a directory, unreadable, empty) gets "unable to open input file: NAME\n"
// through warn, so an empty line follows; a header that cannot be read in
// full gets "error reading NGP header in file: NAME (#STATUS)"; otherwise the
// size is taken by seeking to the end (an unknown size, as on a pipe, is -1)
// and reportHeader writes the line. Only the first 64 bytes of a file are
// read, one file is open at a time, and each is closed before anything about
// it is written. A FIFO without a writer does not block the open. Returns
// the exit status, always 0.
int inspectFiles(int count, char** list);

// Writes "romid: ", the printf-formatted message and one line end to the
// error stream; never fails, never ends the program.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace romid
