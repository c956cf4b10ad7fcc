#include "app/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "app/dat_files.h"
#include "app/pipeline.h"
#include "app/rebuilding.h"
#include "cmdline/memory_reserve.h"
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

// Makes the fixdat's temporary, so that a place it cannot be written fails
// before any name is looked at; false, with the complaint made, when it
// cannot.
bool openFixdat(const std::string& path, TargetSystem& target, std::unique_ptr<FixdatFile>& fixdat) {
  fixdat = std::make_unique<FixdatFile>(target);
  const TargetStatus opened = fixdat->open(path);
  if (opened.isOk()) return true;
  complainFixdat(path, opened);
  return false;
}

// Writes the fixdat at the end of a run that ended with status: the status
// the run then ends with.
int finishFixdat(FixdatFile& fixdat, const std::string& path, const Catalogues& catalogues,
                 int status) {
  const TargetStatus written = fixdat.commit(fixdatXml(catalogues, ROMID_VERSION));
  if (written.isOk()) return status;
  complainFixdat(path, written);
  return std::max(status, 1);
}

// Opens and locks the rebuild folder; false, with the complaint made, when
// another run holds it or it cannot be opened.
bool openRebuildFolder(const std::string& root, bool dryRun, TargetSystem& target,
                       std::unique_ptr<RebuildFolder>& folder) {
  const TargetStatus status = RebuildFolder::open(target, root, dryRun, folder);
  if (status.isOk()) return true;
  const std::string shown = displayed(root, displayFor(stderr));
  if (status.code == TargetStatus::busy) complain(shown + ": in use by another romid run");
  else complain(shown + ": cannot rebuild into it: " + displayed(status.reason, displayFor(stderr)));
  return false;
}

int printText(const std::string& text) {
  OutputStream out(stdout, true);
  out.write(text);
  return out.finish();
}

int inspectAll(const Options& options, CommandLineSource& source, FileSystem& fileSystem,
               const Environment& environment);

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
  options.threads = threadsTheMemoryAllows(options.threads);
  if (options.readsWhole()) {
    std::string reason;
    if (!digestsAvailable(reason)) {
      complain("cannot take digests: " + reason);
      return 1;
    }
  }
  // Memory that runs out past the gathering (which ends the process
  // itself) ends it the same way, on the thread that writes, once the
  // threads are stopped and the lines written so far are out.
  try {
    return inspectAll(options, source, fileSystem, environment);
  } catch (const std::bad_alloc&) {
    exitNoMemory();
  } catch (const std::length_error&) {
    exitNoMemory();
  }
}

namespace {

// The catalogues, the rebuild folder and the fixdat, then the names
// gathered and inspected.
int inspectAll(const Options& options, CommandLineSource& source, FileSystem& fileSystem,
               const Environment& environment) {
  Catalogues catalogues;
  if (!loadCatalogues(options.dats, fileSystem, catalogues, static_cast<unsigned>(options.threads) - 1))
    return exitUsage;
  // The rebuild folder is locked, and the fixdat's temporary made, before
  // any name is looked at.
  std::unique_ptr<TargetSystem> target;
  if (options.rebuild || !options.fixdat.empty()) target = hostTargetSystem();
  std::unique_ptr<RebuildFolder> folder;
  std::unique_ptr<Rebuilder> rebuilder;
  if (options.rebuild) {
    if (!openRebuildFolder(*options.rebuild, options.dryRun, *target, folder)) return 1;
    rebuilder = std::make_unique<Rebuilder>(*folder, catalogues, options.dryRun, options.zip);
  }
  std::unique_ptr<FixdatFile> fixdat;
  if (!options.fixdat.empty() && !openFixdat(options.fixdat, *target, fixdat)) return exitUsage;
  ArgumentList list =
      gatherArguments(source, fileSystem, environment, static_cast<unsigned>(options.threads));
  const int status =
      inspectFiles(options, catalogues, list.count, list.entries, true, rebuilder.get());
  return fixdat ? finishFixdat(*fixdat, options.fixdat, catalogues, status) : status;
}

}  // namespace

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
