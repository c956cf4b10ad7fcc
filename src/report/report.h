#pragma once
// A report turns inspection records into output, one record at a time, in
// the order it is given them (the pipeline gives them in the names' order).
// Every report writes standard output through one OutputStream, so a failed
// write is seen in one place and decides the exit status at finish().

#include "inspect/inspection.h"

namespace romid {

class Report {
 public:
  virtual ~Report() = default;

  // Writes what the report says about one record.
  virtual void write(const Inspection& inspection) = 0;

  // After the last record: what each DAT's tally says (its summary and, with
  // listMissing, the games no item matched). Nothing when no DAT was given.
  virtual void writeSummaries(bool listMissing) = 0;

  // Ends the report (everything written and flushed) and returns the exit
  // status: 0, or 1 after any write to standard output failed, when the one
  // message "romid: write error: REASON" has gone to the error stream.
  virtual int finish() = 0;
};

}  // namespace romid
