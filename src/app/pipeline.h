#pragma once
// The stages after gathering, for the names of the argument list:
//   items      a name gives one item (a file) or a record of why it gives
//              none (it cannot be opened);
//   inspection each item becomes one Inspection (inspect/inspection.h),
//              independently of every other;
//   order      the records go to the report in the names' order (items of
//              one name in their own order);
//   report     the report chosen by the options writes them and gives the
//              exit status at its end.

#include <functional>
#include <memory>

#include "app/options.h"
#include "app/progress.h"
#include "inspect/inspection.h"
#include "verify/catalogue.h"
#include "report/output_stream.h"
#include "report/report.h"

namespace romid {

// The item and inspection stages for one name: hands emit one record per
// item the name gives, in order: a file's one record (the file closed
// before it is handed on), or an archive's records (archive/archive_items.h),
// handed on as its members are read. Writes nothing; safe to run for
// different names at once.
// step is what each item's inspection does beyond its header, if anything
// (app/verification.h).
using Emit = std::function<void(Inspection&&)>;
void inspectName(const char* name, const InspectionStep& step, const Emit& emit);

// The ordering stage: inspects names[0] to names[count - 1] and writes their
// records to report in that order, counting each record's verdicts in the
// tallies of catalogues (one verdict per catalogue) as it goes; the progress
// display is kept off the screen while the report writes.
void inspectInOrder(char* const* names, int count, const InspectionStep& step,
                    Catalogues& catalogues, Progress& progress, Report& report);

// The report the options ask for, writing standard output through out and
// naming the games and systems of catalogues.
std::unique_ptr<Report> makeReport(const Options& options, OutputStream& out,
                                   const Catalogues& catalogues);

// The driver over the argument list (entry 0, the program name, unused):
// with count < 2, the usage lines on standard output; otherwise every name
// through the stages above, digested when options ask for digests or give
// DATs (catalogues: those DATs, loaded), then each catalogue's summary.
// Returns the exit status: 0, or 1 after a write error (see
// Report::finish). With closeOutput, standard output is closed at the end
// (the process is about to end), so a failed close counts too.
int inspectFiles(const Options& options, Catalogues& catalogues, int count, char** list,
                 bool closeOutput);

// inspectFiles with the default options, standard output left open.
int inspectFiles(int count, char** list);

}  // namespace romid
