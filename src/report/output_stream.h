#pragma once
// Standard output as the reports write it: a buffered stream that remembers
// its first failed write, so that processing goes on while the failure
// still decides the exit status at the end.

#include <cstdio>
#include <string_view>

namespace romid {

class OutputStream {
 public:
  // Writes through stream (standard output). With closeAtFinish the stream
  // is the process's own, not yet used: into a file or a pipe it is then
  // buffered in 64 KiB blocks (a terminal keeps the C library's line
  // buffering), and finish() closes it, so a failure of the close counts
  // too. Without, the stream is left as it is set up and open.
  OutputStream(std::FILE* stream, bool closeAtFinish);

  // Buffers bytes; a failure is remembered, never reported here.
  void write(std::string_view bytes);

  // Hands what is buffered to the system: called before a complaint goes to
  // the error stream, so a combined log keeps the names' order. Costs no
  // call when nothing is buffered.
  void flush();

  // True when the stream is a terminal.
  bool isTerminal() const { return terminal_; }

  // Flushes (and closes, if asked); when any write, the flush or the close
  // failed, writes "romid: write error: REASON" (REASON from strerror of the
  // first failure) to the error stream and returns 1; else returns 0.
  int finish();

 private:
  void noteFailure();

  std::FILE* stream_;
  bool closeAtFinish_;
  bool terminal_;
  int error_ = 0;  // errno of the first failure, 0 while none
};

}  // namespace romid
