#include "report/output_stream.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/warn.h"
#include "platform/native_io.h"

namespace romid {

namespace {

// The block the process's standard output gathers in.
char outputBlock[64 * 1024];

}  // namespace

OutputStream::OutputStream(std::FILE* stream, bool closeAtFinish)
    : stream_(stream),
      closeAtFinish_(closeAtFinish),
      terminal_(romid::isTerminal(stream)),
      blocks_(closeAtFinish && !terminal_) {
  // The stream itself then buffers nothing: each block is one write.
  if (blocks_) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

OutputStream::~OutputStream() {
  if (pending_ > 0) emit(pending_);
}

void OutputStream::noteFailure() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void OutputStream::emit(std::size_t count) {
  errno = 0;
  if (std::fwrite(outputBlock, 1, count, stream_) != count) noteFailure();
  std::memmove(outputBlock, outputBlock + count, pending_ - count);
  pending_ -= count;
}

void OutputStream::write(std::string_view bytes) {
  if (!blocks_) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) noteFailure();
    return;
  }
  for (;;) {
    const std::size_t room = sizeof outputBlock - pending_;
    const std::size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(outputBlock + pending_, bytes.data(), taken);
    pending_ += taken;
    bytes.remove_prefix(taken);
    if (bytes.empty()) return;
    // The block is full: it goes out through its last line end, the
    // unfinished line staying for the next one; a line longer than the
    // block goes out as it is.
    std::size_t cut = pending_;
    while (cut > 0 && outputBlock[cut - 1] != '\n') --cut;
    emit(cut == 0 ? pending_ : cut);
  }
}

void OutputStream::flush() {
  if (pending_ > 0) emit(pending_);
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
