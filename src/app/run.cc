#include "app/run.h"

#include <algorithm>
#include <cstdio>

#include "app/dat_files.h"
#include "app/pipeline.h"
#include "diagnostics/display.h"
#include "diagnostics/warn.h"
#include "fixdat/fixdat.h"
#include "romid/version.h"
#include "platform/cores.h"
#include "report/output_stream.h"
#include "verify/digest.h"

namespace romid {

namespace {

void complainFixdat(const std::string& path, const TargetStatus& status) {
  complain(displayed(path + ": cannot write fixdat: " + status.reason, displayFor(stderr)));
}

int printText(const std::string& text) {
  OutputStream out(stdout, true);
  out.write(text);
  return out.finish();
}

}  // namespace

int runRomid(const ParsedOptions& parsed, CommandLineSource& source, FileSystem& fileSystem,
             const Environment& environment) {
  switch (parsed.action) {
    case Action::help:
      return printText(helpText());
    case Action::version:
      return printText(versionText());
    case Action::usageError:
      complain(parsed.error + "\nTry 'romid --help' for the options.");
      return exitUsage;
    case Action::inspect:
      break;
  }
  Options options = parsed.options;
  if (options.threads == 0) options.threads = std::min(availableCores(), maxThreads);
  if (options.readsWhole()) {
    std::string reason;
    if (!digestsAvailable(reason)) {
      complain("cannot take digests: " + reason);
      return 1;
    }
  }
  Catalogues catalogues;
  if (!loadCatalogues(options.dats, fileSystem, catalogues)) return exitUsage;
  // The fixdat's temporary first, so that a place it cannot be written
  // fails before any name is looked at.
  std::unique_ptr<TargetSystem> targetSystem;
  std::unique_ptr<FixdatFile> fixdat;
  if (!options.fixdat.empty()) {
    targetSystem = hostTargetSystem();
    fixdat = std::make_unique<FixdatFile>(*targetSystem);
    if (const TargetStatus opened = fixdat->open(options.fixdat); !opened.isOk()) {
      complainFixdat(options.fixdat, opened);
      return exitUsage;
    }
  }
  ArgumentList list =
      gatherArguments(source, fileSystem, environment, static_cast<unsigned>(options.threads));
  int status = inspectFiles(options, catalogues, list.count, list.entries, true);
  if (fixdat) {
    const TargetStatus written = fixdat->commit(fixdatXml(catalogues, ROMID_VERSION));
    if (!written.isOk()) {
      complainFixdat(options.fixdat, written);
      status = std::max(status, 1);
    }
  }
  return status;
}

ParsedOptions takeLeadingOptions(int& argc, char**& argv, FileSystem& fileSystem) {
  int next = 1;
  ParsedOptions parsed = parseOptions(
      [&]() -> std::optional<std::string_view> {
        if (next >= argc) return std::nullopt;
        return std::string_view(argv[next++]);
      },
      fileSystem);
  if (argc > 0 && parsed.consumed > 0) {
    const int consumed = static_cast<int>(parsed.consumed);
    argv[consumed] = argv[0];
    argv += consumed;
    argc -= consumed;
  }
  return parsed;
}

}  // namespace romid
