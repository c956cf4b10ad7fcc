#pragma once
// Standard output as the reports write it: a buffered stream that remembers
// its first failed write, so that processing goes on while the failure
// still decides the exit status at the end.

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace romid {

class OutputStream {
 public:
  // Writes through stream (standard output). With closeAtFinish the stream
  // is the process's own, not yet used: into a file or a pipe it then goes
  // in blocks of up to 64 KiB that each end at a line end (only a line
  // longer than a block is cut), so that processes writing one log never
  // split each other's lines; a terminal keeps the C library's line
  // buffering. finish() then closes the stream, so a failure of the close
  // counts too. Without closeAtFinish, the stream is left as it is set up
  // and open. One such stream of the process's is alive at a time.
  OutputStream(std::FILE* stream, bool closeAtFinish);

  // Hands on what is still buffered when finish() was not called (the
  // stream is left open then).
  ~OutputStream();

  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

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
  // Writes the first count bytes of the block and keeps the rest.
  void emit(std::size_t count);


  std::FILE* stream_;
  bool closeAtFinish_;
  bool terminal_;
  bool blocks_;     // bytes gather in the block below, not in the stream
  std::size_t pending_ = 0;  // bytes of the block not yet written
  int error_ = 0;  // errno of the first failure, 0 while none
};

}  // namespace romid
