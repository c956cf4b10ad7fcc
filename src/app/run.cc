#include "app/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "app/dat_files.h"
#include "app/pipeline.h"
#include "cmdline/arguments.h"
#include "diagnostics/warn.h"
#include "platform/cores.h"
#include "report/output_stream.h"
#include "verify/digest.h"

namespace romid {

namespace {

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
    Catalogues catalogues;
    if (!loadCatalogues(options.dats, fileSystem, catalogues)) return exitUsage;
    ArgumentList list =
        gatherArguments(source, fileSystem, environment, static_cast<unsigned>(options.threads));
    return inspectFiles(options, catalogues, list.count, list.entries, true);
  } catch (const std::bad_alloc&) {
    exitNoMemory();
  } catch (const std::length_error&) {
    exitNoMemory();
  }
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
