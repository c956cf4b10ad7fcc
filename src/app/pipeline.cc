#include "app/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/verification.h"
#include "archive/archive_items.h"
#include "parallel/ordered_work.h"
#include "platform/native_io.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace romid {

bool inspectName(const char* name, const InspectionStep& step, const InspectionSink& emit,
                 Reading reading) {
  FileItem file;
  if (reading == Reading::ahead) {
    switch (file.openIfRegular(name)) {
      case RegularOpen::opened: break;
      case RegularOpen::unopenable: emit(unopenable(name)); return true;
      case RegularOpen::leave: return false;
    }
  } else if (!file.open(name)) {
    emit(unopenable(name));
    return true;
  }
  // An archive's members are the name's items, each inspected with the
  // step; any other file is one item.
  std::string owned(name);
  if (inspectArchive(owned, file, emit, step)) return true;
  Inspection inspection = inspectItem(file, step);
  file.close();
  inspection.name = std::move(owned);
  emit(std::move(inspection));
  return true;
}

namespace {

// A name's records as a worker left them: none unless done; with the
// report's output for each, when the report makes it ahead (prepared[k]
// for records[k]).
struct Ahead {
  bool done = false;
  std::vector<Inspection> records;
  std::vector<std::string> prepared;
  std::size_t held = 0;  // counted in the records held ahead
};

// Records made ahead and not yet written, all workers together and of one
// name: a name whose next record would be one more is left to its turn,
// where its records are written as they come (an archive of many members).
constexpr std::size_t recordsAhead = 4096;
constexpr std::size_t recordsAheadPerName = 64;

struct LeftToTurn {};

// A worker's inspection of a name ahead, into ahead, with the output of
// report (if any) made too; held counts the records held by every worker.
// turnCame: the writing thread has reached the name already.
void inspectAhead(const char* name, const InspectionStep& step, Report* report, Ahead& ahead,
                  std::atomic<std::size_t>& held, bool turnCame) {
  // While the records held are at their limit the writing thread is busy
  // with a name in its turn: opening another archive here would be wasted.
  // So would it be for a name whose turn has come: the writing thread waits
  // for it, and would stream it itself if its records were too many to hold
  // (an archive of many members) after all.
  if (turnCame || held.load(std::memory_order_relaxed) >= recordsAhead) return;
  try {
    ahead.done = inspectName(
        name, step,
        [&](Inspection&& inspection) {
          if (ahead.held >= recordsAheadPerName) throw LeftToTurn{};
          if (held.fetch_add(1, std::memory_order_relaxed) >= recordsAhead) {
            held.fetch_sub(1, std::memory_order_relaxed);
            throw LeftToTurn{};
          }
          ++ahead.held;
          // The report's output is made here too when it can be (not when
          // the record may change in its turn).
          if (report == nullptr) {
          } else if (std::optional<std::string> text = report->prepare(inspection)) {
            ahead.prepared.push_back(std::move(*text));
          }
          ahead.records.push_back(std::move(inspection));
        },
        Reading::ahead);
    return;
  } catch (const std::bad_alloc&) {
    // Short of memory: the name is left to its turn, as any shortage is.
  } catch (const LeftToTurn&) {
  }
  held.fetch_sub(ahead.held, std::memory_order_relaxed);
  ahead = Ahead{};
}

}  // namespace

namespace {

// Whether every catalogue calls the record verified or good (and a rebuild
// has nothing to complain of).
bool matchedEverywhere(const Inspection& inspection, const Catalogues& catalogues) {
  if (catalogues.empty() || inspection.verdicts.size() < catalogues.size()) return false;
  for (const Verdict& verdict : inspection.verdicts)
    if (verdict.kind != MatchKind::verified && verdict.kind != MatchKind::good) return false;
  for (const std::vector<RebuildRecord>& records : inspection.rebuilds)
    for (const RebuildRecord& record : records)
      if (isComplaint(record.result)) return false;
  return true;
}

// A record in its turn: counted in each catalogue's tally (a record with no
// verdicts is an item that could not be read; an empty archive's record is
// no item), then written by the report with the output it made ahead, if
// any, unless quiet leaves it out; the progress line is kept off the screen
// meanwhile.
void writeInTurn(const Inspection& inspection, const std::string* prepared, Catalogues& catalogues,
                 Progress& progress, Report& report, bool quiet) {
  // An archive that holds no files holds no items: it is in no count.
  const bool item = inspection.status != InspectionStatus::emptyArchive;
  for (std::size_t i = 0; item && i < catalogues.size(); ++i) {
    if (i < inspection.verdicts.size())
      catalogues[i]->tally.record(inspection.verdicts[i]);
    else
      catalogues[i]->tally.recordUnreadable();
  }
  if (quiet && matchedEverywhere(inspection, catalogues)) return;
  progress.suspend();
  if (prepared != nullptr)
    report.writePrepared(inspection, *prepared);
  else
    report.write(inspection);
  progress.resume();
}

}  // namespace

void inspectInOrder(char* const* names, int count, const InspectionStep& step,
                    Catalogues& catalogues, Progress& progress, Report& report,
                    const Options& options, const InTurn& inTurn) {
  const auto writeRecord = [&](Inspection& inspection, const std::string* prepared) {
    if (inTurn) inTurn(inspection);
    writeInTurn(inspection, prepared, catalogues, progress, report, options.quiet);
  };
  const InspectionSink write = [&](Inspection&& inspection) { writeRecord(inspection, nullptr); };
  std::atomic<std::size_t> heldAhead{0};
  std::atomic<std::size_t> turn{0};  // the name the writing thread is at
  const int threads = options.threads;
  const int workers = threads > 1 ? std::min(threads, count / namesPerWorker) : 0;
  runInOrder<Ahead>(
      static_cast<std::size_t>(count > 0 ? count : 0), workers, readAheadWindow,
      // The workers open and close files at the same time, which in one
      // shared descriptor table means contending for its lock. Each takes a
      // table of its own before anything is read here in turn, so no copy
      // holds a file (a FIFO) that the reading in turn opens.
      [] { useOwnDescriptorTable(); },
      [&](std::size_t i, Ahead& ahead) {
        progress.reading(names[i]);
        inspectAhead(names[i], step, inTurn ? nullptr : &report, ahead, heldAhead,
                     i <= turn.load(std::memory_order_relaxed));
      },
      [&](std::size_t i, Ahead& ahead) {
        if (!ahead.done) {
          progress.reading(names[i]);
          inspectName(names[i], step, write);
        } else {
          const bool prepared = ahead.prepared.size() == ahead.records.size();
          for (std::size_t k = 0; k < ahead.records.size(); ++k)
            writeRecord(ahead.records[k], prepared ? &ahead.prepared[k] : nullptr);
          heldAhead.fetch_sub(ahead.held, std::memory_order_relaxed);
          // A slot keeps its records until it is filled again: an archive's
          // are let go now, so that written ones do not pile up.
          if (ahead.records.size() > 1) ahead = Ahead{};
        }
        progress.nameDone();
        turn.store(i + 1, std::memory_order_relaxed);
      });
}

std::unique_ptr<Report> makeReport(const Options& options, OutputStream& out,
                                   const Catalogues& catalogues) {
  if (options.json) return std::make_unique<JsonReport>(out, catalogues, options.hash);
  return std::make_unique<TextReport>(out, displayFor(stderr), catalogues, options.hash);
}

int inspectFiles(const Options& options, Catalogues& catalogues, int count, char** list,
                 bool closeOutput, Rebuilder* rebuilder) {
  OutputStream out(stdout, closeOutput);
  // The machine-facing modes run over no names as over any others.
  if (count < 2 && !options.json && options.dats.empty()) {
    out.write(usageLines());
    return out.finish();
  }
  const int names = count > 1 ? count - 1 : 0;
  const std::unique_ptr<Report> report = makeReport(options, out, catalogues);
  const bool readWhole = options.readsWhole();
  Progress progress(stderr, readWhole && isTerminal(stderr), static_cast<std::uint64_t>(names));
  const InspectionStep step =
      readWhole ? verificationStep(catalogues, progress, rebuilder) : InspectionStep{};
  InTurn inTurn;
  if (rebuilder != nullptr) inTurn = [rebuilder](Inspection& record) { rebuilder->settle(record); };
  inspectInOrder(list + 1, names, step, catalogues, progress, *report, options, inTurn);
  progress.erase();
  const ZipRecords zips = rebuilder != nullptr ? rebuilder->finishZips(options.threads) : ZipRecords{};
  report->writeSummaries(options.missing, zips);
  bool lost = false;
  if (rebuilder != nullptr) {
    report->writeRebuilt(rebuilder->counts());
    // (A dry run loses nothing: it ends 0 whatever it found.)
    lost = (!options.dryRun && rebuilder->counts().anyLost()) || !rebuilder->finish();
  }
  const int status = report->finish();
  return status != 0 ? status : lost ? 1 : 0;
}

int inspectFiles(int count, char** list) {
  Catalogues none;
  return inspectFiles(Options{}, none, count, list, false);
}

}  // namespace romid
