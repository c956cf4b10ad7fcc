// The few services of the host beyond standard C that inspection, the
// reports and the gathering need: a ROM file opened for binary reading, its
// size and its bytes, whether a stream is a terminal, and the memory
// message's raw write with the immediate end of the process. Each
// host has its sibling (native_io_posix.cc, native_io_win32.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace romid {

// A ROM file open for reading: the host's descriptor, -1 when none.
struct HeaderFile {
  long long descriptor = -1;
};

// Opens name for binary reading (no byte is translated) and reads its first
// bytes, up to size, into start, setting got: fewer than size only at the
// end of the file or on a read error. False, with nothing left open, when
// name does not exist, is a directory or cannot be read. On POSIX the open
// does not wait for a FIFO's writer, and a regular file costs the open and
// one read.
bool openHeaderFile(const char* name, unsigned char* start, std::size_t size, std::size_t& got,
                    HeaderFile& file);

// Seeks the file to its end and returns that position, the file's size; -1
// when the file has no size (a pipe, a terminal) or the seek fails.
std::int64_t sizeBySeekingToEnd(HeaderFile& file);

// Reads up to size bytes from the file's current position: the count, 0 at
// the end, -1 on an error (errno set). A pipe or terminal opened without
// waiting for its writer is waited for here.
std::int64_t readHeaderFile(HeaderFile& file, unsigned char* buffer, std::size_t size);

// Moves the file's position to offset from whence (SEEK_SET, SEEK_CUR,
// SEEK_END): the new position, or -1 (errno set) when the file cannot seek,
// as a pipe or a terminal cannot.
std::int64_t seekHeaderFile(HeaderFile& file, std::int64_t offset, int whence);

// Closes the file; a failure goes unnoticed.
void closeHeaderFile(HeaderFile& file);

// True when the stream is a terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

// Writes length bytes straight to the standard error handle (no stream, no
// translation, nothing buffered is flushed) and ends the process at once
// with status; a failed write is not retried beyond an interruption.
[[noreturn]] void writeErrorAndExit(const char* bytes, std::size_t length, int status);

}  // namespace romid

namespace romid {

// What openRegularHeaderFile found.
enum class RegularOpen {
  opened,      // a regular file: open, its start read, its size known
  unopenable,  // the name is missing or a directory, or the file cannot be opened
  leave,       // not a regular file (a FIFO, a device...), or the system is
               // short of descriptors or memory: nothing was opened; the
               // name is for openHeaderFile in its turn
};

// For work done ahead on another thread: opens name and reads its start as
// openHeaderFile does, but only when the name is a regular file, so that
// nothing else is ever opened (opening a FIFO or a device can have effects
// of its own) and nothing can block. The size comes from the same look at
// the name that tells its type. A limit on descriptors or memory
// (EMFILE, ENFILE, ENOMEM) gives leave, never unopenable, so that such a
// limit never turns into a complaint that the reading in turn would not give.
RegularOpen openRegularHeaderFile(const char* name, unsigned char* start, std::size_t size,
                                  std::size_t& got, std::int64_t& fileSize, HeaderFile& file);

// For a worker thread that opens and closes files of its own: gives the
// calling thread a descriptor table of its own (a copy), where the host
// allows it (Linux), so that threads opening files at once do not contend
// for one table; elsewhere does nothing. Descriptors opened afterwards by
// this thread are not seen by the others, nor theirs by it.
void useOwnDescriptorTable();

}  // namespace romid
