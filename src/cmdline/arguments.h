// Gathering of the argument list before the driver runs: the words of a
// command-line source (CommandLineSource), "@" response files, wildcard
// offering and the layout of the final list (gatherArguments).
//
// Memory: every allocation of the gathering, the command-line sources' ones
// included, is allowed to throw std::bad_alloc; gatherArguments is the one
// place that turns it into the memory message and exit status 1. Only the
// wildcard expansion swallows its own failures, leaving that word unchanged.
#pragma once

#include <string>

#include "cmdline/word_list.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

// What a command-line source delivers.
struct CommandLine {
  WordList words;
  std::string programName;
  bool prependName = true;
  bool offerWildcards = true;
};

// Where the first words of the command line come from.
class CommandLineSource {
 public:
  virtual ~CommandLineSource() = default;
  // The words, the program name and the two switches. Throws std::bad_alloc
  // when memory runs out (gatherArguments turns that into the memory
  // message); no source ends the process itself.
  virtual CommandLine readCommandLine() = 0;
};

// The finished argument list: count entries and a null entry after them;
// entry 0 is the program name when the source asked for it. The entries and
// their strings live until the process ends.
struct ArgumentList {
  int count;
  char** entries;
};

// Builds the whole argument list: reads the source, response files, offers
// words for expansion when the source asks (walking directories on up to
// threads threads, ExpansionContext::threads), lays them out. On no memory
// it writes the memory message and ends the process with status 1.
ArgumentList gatherArguments(CommandLineSource& source, FileSystem& fileSystem,
                             const Environment& environment, unsigned threads = 1);

}  // namespace romid
