#pragma once
// A report turns inspection records into output, one record at a time, in
// the order it is given them (the pipeline gives them in the names' order).
// Every report writes standard output through one OutputStream, so a failed
// write is seen in one place and decides the exit status at finish().

#include <optional>
#include <string>

#include "inspect/inspection.h"
#include "rebuild/rebuild_record.h"

namespace romid {

class Report {
 public:
  virtual ~Report() = default;

  // Writes what the report says about one record.
  virtual void write(const Inspection& inspection) = 0;

  // For a report whose output for a record is one piece of standard output
  // that depends on nothing written before it (JSON Lines): that piece,
  // made without writing, so that it can be made on a worker thread ahead
  // of its turn; nullopt for a report that makes its output as it writes.
  // Safe on several threads at once.
  virtual std::optional<std::string> prepare(const Inspection&) const { return std::nullopt; }

  // Writes a record in its turn with the piece prepare made for it.
  virtual void writePrepared(const Inspection& inspection, const std::string&) { write(inspection); }

  // After the last record: what each DAT's tally says (its summary and, with
  // listMissing, its missing and incomplete games). Nothing when no DAT was
  // given. With zips (a rebuild's), after each DAT's lines: the line of each
  // game of zips[i] for DAT i.
  virtual void writeSummaries(bool listMissing, const ZipRecords& zips = {}) = 0;

  // After the summaries of a rebuild: its final line of counts.
  virtual void writeRebuilt(const RebuildCounts& counts) = 0;

  // Ends the report (everything written and flushed) and returns the exit
  // status: 0, or 1 after any write to standard output failed, when the one
  // message "romid: write error: REASON" has gone to the error stream.
  virtual int finish() = 0;
};

}  // namespace romid
