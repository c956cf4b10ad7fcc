#include "app/pipeline.h"

#include <cstdio>

#include "app/verification.h"
#include "archive/archive_items.h"
#include "platform/native_io.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace romid {

void inspectName(const char* name, const InspectionStep& step, const Emit& emit) {
  FileItem file;
  if (!file.open(name)) {
    emit(unopenable(name));
    return;
  }
  // An archive's members are the name's items, each inspected with the
  // step; any other file is one item.
  if (inspectArchive(name, file, emit, step)) return;
  Inspection inspection = inspectItem(file);
  if (step) step(file, inspection);
  file.close();
  inspection.name = name;
  emit(std::move(inspection));
}

void inspectInOrder(char* const* names, int count, const InspectionStep& step,
                    Catalogues& catalogues, Progress& progress, Report& report) {
  const Emit write = [&](Inspection&& inspection) {
    for (std::size_t i = 0; i < inspection.verdicts.size() && i < catalogues.size(); ++i)
      catalogues[i]->tally.record(inspection.verdicts[i]);
    progress.suspend();
    report.write(inspection);
    progress.resume();
    progress.itemDone();
  };
  for (int i = 0; i < count; ++i) {
    progress.reading(names[i]);
    inspectName(names[i], step, write);
  }
}

std::unique_ptr<Report> makeReport(const Options& options, OutputStream& out,
                                   const Catalogues& catalogues) {
  if (options.json) return std::make_unique<JsonReport>(out, catalogues, options.hash);
  return std::make_unique<TextReport>(out, displayFor(stderr), catalogues, options.hash);
}

int inspectFiles(const Options& options, Catalogues& catalogues, int count, char** list,
                 bool closeOutput) {
  OutputStream out(stdout, closeOutput);
  if (count < 2) {
    for (const char* const* line = usageText; *line != nullptr; ++line) {
      out.write(*line);
      out.write("\n");
    }
    return out.finish();
  }
  const std::unique_ptr<Report> report = makeReport(options, out, catalogues);
  const bool readWhole = options.hash || !catalogues.empty();
  Progress progress(stderr, readWhole && isTerminal(stderr));
  const InspectionStep step = readWhole ? verificationStep(catalogues, progress) : InspectionStep{};
  inspectInOrder(list + 1, count - 1, step, catalogues, progress, *report);
  progress.erase();
  report->writeSummaries(options.missing);
  return report->finish();
}

int inspectFiles(int count, char** list) {
  Catalogues none;
  return inspectFiles(Options{}, none, count, list, false);
}

}  // namespace romid
