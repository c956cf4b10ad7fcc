#include "app/pipeline.h"

#include <cstdio>

#include "archive/archive_items.h"
#include "platform/native_io.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace romid {

void inspectName(const char* name, const Emit& emit) {
  FileItem file;
  if (!file.open(name)) {
    emit(unopenable(name));
    return;
  }
  Inspection inspection = inspectItem(file);
  // A start that is not a dump's may be an archive's: then its members are
  // the name's items.
  if (inspection.status != InspectionStatus::ok && inspectArchive(name, file, emit)) return;
  file.close();
  inspection.name = name;
  emit(std::move(inspection));
}

void inspectInOrder(char* const* names, int count, Report& report) {
  const Emit write = [&report](Inspection&& inspection) { report.write(inspection); };
  for (int i = 0; i < count; ++i) inspectName(names[i], write);
}

std::unique_ptr<Report> makeReport(const Options& options, OutputStream& out) {
  if (options.json) return std::make_unique<JsonReport>(out);
  return std::make_unique<TextReport>(out, isTerminal(stderr));
}

int inspectFiles(const Options& options, int count, char** list, bool closeOutput) {
  OutputStream out(stdout, closeOutput);
  if (count < 2) {
    for (const char* const* line = usageText; *line != nullptr; ++line) {
      out.write(*line);
      out.write("\n");
    }
    return out.finish();
  }
  const std::unique_ptr<Report> report = makeReport(options, out);
  inspectInOrder(list + 1, count - 1, *report);
  return report->finish();
}

int inspectFiles(int count, char** list) { return inspectFiles(Options{}, count, list, false); }

}  // namespace romid
