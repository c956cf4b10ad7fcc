#pragma once
// The options: parsed once, before gathering, from the leading words of the
// command line as the program receives it, into one Options value handed to
// what needs it.
//
// Rules: only the exact words of the option table are options, and only as
// leading words; a leading word that names an existing file (or directory)
// is a name, which ends the options as any other name does; "--" ends them
// and is dropped. An option with a value takes the next word, whatever it
// is, as that value. Every other word, and every word after the options,
// reaches the gathering exactly as before (response files and expansions
// never give options).
//
// Adding an option: one entry in the table in options.cc (its word, its
// value's name if any, its line of --help, what it sets); --help lists it.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace romid {

struct Options {
  bool json = false;  // --json: the JSON Lines report instead of the text one
  bool hash = false;              // --hash: the digests of every item
  std::vector<std::string> dats;  // --dat FILE, in the order given
  bool missing = false;           // --missing: list the missing and incomplete games (needs --dat)
  // --quiet (needs --dat): nothing for an item every DAT calls verified or
  // good.
  bool quiet = false;
  // --fixdat FILE (needs --dat): after the run, a DAT of the missing and
  // incomplete games written to FILE; empty when not asked for.
  std::string fixdat;
  // --threads N: how many threads read headers and walk directories, 1 to
  // maxThreads (1: everything on the one thread, in turn); 0 when not
  // given, which means the cores the process may use.
  int threads = 0;
  std::optional<std::string> rebuild;  // --rebuild DIR: matched dumps written into DIR (needs --dat)
  bool zip = false;                    // --zip: one zip per game (needs --rebuild)
  bool dryRun = false;                 // --dry-run: say what would be written (needs --rebuild)

  // Whether every item is read whole (for digests or DAT verdicts).
  bool readsWhole() const { return hash || !dats.empty(); }
};

inline constexpr int maxThreads = 1024;

// What the command line asks for once its options are read.
enum class Action {
  inspect,     // gather the names and inspect them
  help,        // --help: print helpText(), status 0
  version,     // --version: print versionText(), status 0
  usageError,  // a bad or missing option value: error, status 2
};

struct ParsedOptions {
  Options options;
  Action action = Action::inspect;
  std::string error;          // for usageError: the message, without "romid: "
  std::size_t consumed = 0;   // leading words taken as options ("--" included)
};

// One entry of the option table.
struct OptionSpec {
  const char* word;       // the exact word, e.g. "--json"
  const char* valueName;  // the value's name in --help ("N", "FILE"), or null
  const char* help;       // its line in --help
  // Sets what the option asks for; for an option with a value, returns a
  // message when the value is bad, else the empty string.
  std::string (*apply)(ParsedOptions& parsed, std::string_view value);
};

std::span<const OptionSpec> optionTable();

// Reads the leading words by the options of table. nextWord gives the
// command line's words after the program's own, one per call, and nullopt
// when there are no more; it is called only as far as the options reach,
// plus one word. A file's existence is asked only of a word that is an
// option or "--". A usage error (an option whose value is missing or bad)
// stops the reading. After the reading, --missing, --quiet, --fixdat or
// --rebuild without any --dat, and --zip or --dry-run without --rebuild, are usage
// errors too.
ParsedOptions parseOptions(const std::function<std::optional<std::string_view>()>& nextWord,
                           FileSystem& fileSystem,
                           std::span<const OptionSpec> table = optionTable());

// The six usage lines, in order, followed by a null entry. Line 1 begins
// "romid, ver VERSION -- " (ROMID_VERSION of romid/version.h); lines 2 and 4
// are empty.
extern const char* const usageText[7];

// The usage lines, each with its line end.
std::string usageLines();

// --help: the usage lines, the option list and a pointer to the manual
// (ROMID_MANUAL_POINTER, as the build says).
std::string helpText();

// --version: "romid VERSION" and the licence line, naming the licence file
// (ROMID_LICENCE_FILE, as the build says).
std::string versionText();

// Status of a usage error.
inline constexpr int exitUsage = 2;

}  // namespace romid
