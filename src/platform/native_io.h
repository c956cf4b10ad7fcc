// The few services of the host beyond standard C that the driver and the
// gathering need: a ROM file opened for binary reading, its size, and the
// memory message's raw write with the immediate end of the process. Each
// host has its sibling (native_io_posix.cc, native_io_win32.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace romid {

// Opens name for binary reading through an unbuffered stream, so reading a
// header asks the system for exactly the bytes consumed and seeking to the
// end reads nothing; no byte is translated. nullptr when name does not
// exist, is a directory or cannot be read. On POSIX the open does not wait
// for a FIFO's writer.
std::FILE* openForReading(const char* name);

// Seeks stream to its end and returns that position, the file's size; -1
// when the stream has no size (a pipe, a terminal) or the seek fails.
std::int64_t sizeBySeekingToEnd(std::FILE* stream);

// Writes length bytes straight to the standard error handle (no stream, no
// translation, nothing buffered is flushed) and ends the process at once
// with status; a failed write is not retried beyond an interruption.
[[noreturn]] void writeErrorAndExit(const char* bytes, std::size_t length, int status);

}  // namespace romid
