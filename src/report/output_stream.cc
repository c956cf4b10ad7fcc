#include "report/output_stream.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/warn.h"
#include "platform/native_io.h"

namespace romid {

namespace {

// The process's standard output buffer (the C library would take the
// file system's block size, often 4 KiB, when given none).
char outputBuffer[64 * 1024];

}  // namespace

OutputStream::OutputStream(std::FILE* stream, bool closeAtFinish)
    : stream_(stream), closeAtFinish_(closeAtFinish), terminal_(romid::isTerminal(stream)) {
  // The process's own stream, not yet used: into a file or a pipe it goes
  // in large blocks (a terminal keeps its line buffering).
  if (closeAtFinish_ && !terminal_) std::setvbuf(stream_, outputBuffer, _IOFBF, sizeof outputBuffer);
}

void OutputStream::noteFailure() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void OutputStream::write(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) noteFailure();
}

void OutputStream::flush() {
  errno = 0;
  if (std::fflush(stream_) != 0) noteFailure();
}

int OutputStream::finish() {
  flush();
  if (std::ferror(stream_)) noteFailure();
  if (closeAtFinish_) {
    errno = 0;
    if (std::fclose(stream_) != 0) noteFailure();
  }
  if (error_ == 0) return 0;
  warn("write error: %s", std::strerror(error_));
  return 1;
}

}  // namespace romid
