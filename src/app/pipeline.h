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
#include "app/rebuilding.h"
#include "inspect/inspection.h"
#include "verify/catalogue.h"
#include "report/output_stream.h"
#include "report/report.h"

namespace romid {

// How a name's file is reached: in its turn, whatever it is, as always; or
// ahead, on a worker thread, only when it is a regular file (nothing else
// is opened, since opening a FIFO or a device can have effects and can
// wait) and only while the system has descriptors and memory to spare.
enum class Reading { inTurn, ahead };

// The item and inspection stages for one name: hands emit one record per
// item the name gives, in order: a file's one record (the file closed
// before it is handed on), or an archive's records (archive/archive_items.h),
// handed on as its members are read; then returns true. Reading ahead, a
// name that must be read in its turn gives false with nothing emitted.
// Writes nothing; safe to run for different names at once.
// step is what each item's inspection does beyond its header, if anything
// (app/verification.h).
bool inspectName(const char* name, const InspectionStep& step, const InspectionSink& emit,
                 Reading reading = Reading::inTurn);

// The ordering stage: inspects names[0] to names[count - 1] and writes their
// records to report in that order, counting each record's verdicts in the
// tallies of catalogues (one verdict per catalogue; a record without
// verdicts counts as unreadable) as it goes, and telling progress of each
// name done; the progress display is kept off the screen while the report
// writes. With options.quiet, a record every catalogue calls verified or
// good is counted but not written. With threads (options.threads) > 1,
// up to that many worker threads inspect the names ahead (step included),
// one per namesPerWorker names (starting a thread costs about as much as
// inspecting a few dozen cached files, so a run of fewer names starts none),
// at most readAheadWindow names between being taken by a worker and being
// written, and at most a few thousand records held ahead in all (an
// archive's members count one each; a name of many members is left to its
// turn, where its records are written as they come); whatever they leave is
// inspected here in its turn. The records and their order are the same
// whatever the threads.
// inTurn, when given, sees each record in its turn before the report does,
// and may change it (the report then makes nothing ahead).
inline constexpr int namesPerWorker = 32;
inline constexpr int readAheadWindow = 2048;
using InTurn = std::function<void(Inspection&)>;
void inspectInOrder(char* const* names, int count, const InspectionStep& step,
                    Catalogues& catalogues, Progress& progress, Report& report,
                    const Options& options, const InTurn& inTurn = {});

// The report the options ask for, writing standard output through out and
// naming the games and systems of catalogues.
std::unique_ptr<Report> makeReport(const Options& options, OutputStream& out,
                                   const Catalogues& catalogues);

// The driver over the argument list (entry 0, the program name, unused):
// with count < 2, the usage lines on standard output, unless options ask for
// JSON or give DATs, which run over no names as over any; otherwise every name
// through the stages above, digested when options ask for digests or give
// DATs (catalogues: those DATs, loaded), then each catalogue's summary.
// Returns the exit status: 0, or 1 after a write error (see
// Report::finish). With closeOutput, standard output is closed at the end
// (the process is about to end), so a failed close counts too.
// With rebuilder (--rebuild), every match is written into its folder as it
// is read, the report says so, and the status is 1 when some match was
// neither written nor found there (never for a dry run).
int inspectFiles(const Options& options, Catalogues& catalogues, int count, char** list,
                 bool closeOutput, Rebuilder* rebuilder = nullptr);

// inspectFiles with the default options, standard output left open.
int inspectFiles(int count, char** list);

}  // namespace romid
