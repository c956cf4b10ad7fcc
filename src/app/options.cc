/*
 * Turns the leading words of a command line into a ParsedOptions and builds the texts of --help
 * and --version. A single table drives both: each entry pairs a word with a setter, which
 * parseOptions calls and which returns an empty string for success or a message that becomes a
 * usage error. Setters only record what was asked; options that depend on one another are checked
 * once, after the last word is read, so their order does not matter. The help text is laid out
 * from the same table, so a new entry appears there without further work.
 */
#include "app/options.h"

#include <algorithm>
#include <string>

#include "romid/version.h"

#if !defined(ROMID_MANUAL_POINTER) || !defined(ROMID_LICENCE_FILE)
#error "the build must say where the manual page and the licence are"
#endif

namespace romid {

// The null entry ends the loop in usageLines, so it must stay last; an empty string becomes a
// blank line.
const char* const usageText[7] = {
    "romid, ver " ROMID_VERSION " -- NeoGeo Pocket ROM header inspector",
    "",
    "Usage: romid <filename(s)>",
    "",
    "Displays header information from a NeoGeo Pocket rom dump",
    "Wildcards in the filename are allowed.",
    nullptr,
};

namespace {

// Setters share one signature so that the table can hold them as plain function pointers. Those of
// options without a value are handed an empty view and leave it unnamed.
std::string setJson(ParsedOptions& parsed, std::string_view) {
  parsed.options.json = true;
  return {};
}

// The first of --help and --version wins, since each changes the action only while it is still
// inspect. Reading goes on afterwards, so "--help --threads 0" still ends as a usage error.
std::string askHelp(ParsedOptions& parsed, std::string_view) {
  if (parsed.action == Action::inspect) parsed.action = Action::help;
  return {};
}

std::string askVersion(ParsedOptions& parsed, std::string_view) {
  if (parsed.action == Action::inspect) parsed.action = Action::version;
  return {};
}

std::string askHash(ParsedOptions& parsed, std::string_view) {
  parsed.options.hash = true;
  return {};
}

// Copies the word into a string of its own, so the result does not depend on how long the view
// from nextWord stays valid.
std::string addDat(ParsedOptions& parsed, std::string_view file) {
  parsed.options.dats.emplace_back(file);
  return {};
}

std::string askMissing(ParsedOptions& parsed, std::string_view) {
  parsed.options.missing = true;
  return {};
}

// An optional tells "not given" from any given word, even an empty one. A repeated --rebuild
// replaces the earlier folder.
std::string setRebuild(ParsedOptions& parsed, std::string_view folder) {
  parsed.options.rebuild = std::string(folder);
  return {};
}

std::string askZip(ParsedOptions& parsed, std::string_view) {
  parsed.options.zip = true;
  return {};
}

std::string askDryRun(ParsedOptions& parsed, std::string_view) {
  parsed.options.dryRun = true;
  return {};
}

// The options that need another: the message when one is missing, else empty.
std::string missingCompanion(const Options& options) {
  // The first failing check gives the message: "--rebuild D --zip" without a DAT is told that
  // --rebuild needs --dat. Since --zip and --dry-run need --rebuild, they need --dat through it.
  if (options.missing && options.dats.empty()) return "--missing needs --dat FILE";
  if (options.quiet && options.dats.empty()) return "--quiet needs --dat FILE";
  if (!options.fixdat.empty() && options.dats.empty()) return "--fixdat needs --dat FILE";
  if (options.rebuild && options.dats.empty()) return "--rebuild needs --dat FILE";
  if (options.zip && !options.rebuild) return "--zip needs --rebuild DIR";
  if (options.dryRun && !options.rebuild) return "--dry-run needs --rebuild DIR";
  return {};
}

std::string askQuiet(ParsedOptions& parsed, std::string_view) {
  parsed.options.quiet = true;
  return {};
}

std::string setFixdat(ParsedOptions& parsed, std::string_view file) {
  parsed.options.fixdat = file;
  return {};
}

// N: decimal digits only, no sign, 1 to maxThreads.
std::string setThreads(ParsedOptions& parsed, std::string_view value) {
  int threads = 0;
  bool valid = !value.empty();
  for (const char c : value) {
    // Accumulation stops once the number is past maxThreads, so no input can overflow: the largest
    // result is 1024 * 10 + 9 = 10249. The digits skipped after that do not matter, as the number
    // is already too big to be accepted.
    if (c < '0' || c > '9') valid = false;
    else if (threads <= maxThreads) threads = threads * 10 + (c - '0');
  }
  if (!valid || threads < 1 || threads > maxThreads)
    return "--threads takes a number from 1 to " + std::to_string(maxThreads) + ", not '" +
           std::string(value) + "'";
  parsed.options.threads = threads;
  return {};
}

// The order here is the order in --help. The documentation test looks for each help line word for
// word in README.md and doc/romid.1.in, so a change to one must be made there too.
const OptionSpec options[] = {
    {"--json", nullptr, "one JSON object per name on standard output (JSON Lines)", setJson},
    {"--help", nullptr, "show this text and stop", askHelp},
    {"--version", nullptr, "show the version and the licence and stop", askVersion},
    {"--hash", nullptr, "read each file whole: its CRC-32, MD5, SHA-1 and SHA-256", askHash},
    {"--dat", "FILE", "check each file against the DAT FILE (may be repeated)", addDat},
    {"--missing", nullptr, "with --dat: list the missing and incomplete games of each DAT", askMissing},
    {"--quiet", nullptr, "with --dat: nothing for an item every DAT calls verified or good",
     askQuiet},
    {"--fixdat", "FILE", "with --dat: write the missing and incomplete games to FILE",
     setFixdat},
    {"--threads", "N", "read and walk on N threads (default: one per core)",
     setThreads},
    {"--rebuild", "DIR", "with --dat: copy each matched dump into DIR under its DAT name",
     setRebuild},
    {"--zip", nullptr, "with --rebuild: one zip per game instead of plain files", askZip},
    {"--dry-run", nullptr, "with --rebuild: say what would be written, write nothing", askDryRun},
};

// Not a table entry, so findOption returns null for it and parseOptions has to tell it from an
// ordinary name.
constexpr std::string_view endOfOptions = "--";

// The result points into table, which must outlive its use.
const OptionSpec* findOption(std::span<const OptionSpec> table, std::string_view word) {
  for (const OptionSpec& spec : table)
    if (word == spec.word) return &spec;
  return nullptr;
}

}  // namespace

std::span<const OptionSpec> optionTable() { return options; }

ParsedOptions parseOptions(const std::function<std::optional<std::string_view>()>& nextWord,
                           FileSystem& fileSystem, std::span<const OptionSpec> table) {
  ParsedOptions parsed;
  for (;;) {
    const std::optional<std::string_view> word = nextWord();
    if (!word) break;
    const OptionSpec* spec = findOption(table, *word);
    // The order of the tests matters: the file system is asked only about a word that is an option
    // or "--". A word that ends the reading here has been fetched but is not counted in consumed,
    // so it remains a name.
    if ((spec == nullptr && *word != endOfOptions) || fileSystem.pathExists(std::string(*word)))
      break;
    ++parsed.consumed;
    if (spec == nullptr) break;  // "--"
    std::string_view value;
    if (spec->valueName != nullptr) {
      // The value is neither looked up nor checked for an existing file, so "--dat --missing"
      // takes "--missing" as the file's name.
      const std::optional<std::string_view> given = nextWord();
      if (!given) {
        parsed.action = Action::usageError;
        parsed.error = std::string(spec->word) + " needs a value: " + spec->word + " " + spec->valueName;
        return parsed;
      }
      ++parsed.consumed;
      value = *given;
    }
    // A message overrides whatever action was set before, --help included. The option and its
    // value are already counted in consumed by then.
    std::string error = spec->apply(parsed, value);
    if (!error.empty()) {
      parsed.action = Action::usageError;
      parsed.error = std::move(error);
      return parsed;
    }
  }
  // Skipped for --help and --version, so "--missing --help" shows the help rather than complaining
  // about --dat.
  if (parsed.action == Action::inspect) {
    parsed.error = missingCompanion(parsed.options);
    if (!parsed.error.empty()) parsed.action = Action::usageError;
  }
  return parsed;
}

std::string usageLines() {
  std::string text;
  for (const char* const* line = usageText; *line != nullptr; ++line) text.append(*line).push_back('\n');
  return text;
}

std::string helpText() {
  std::string text = usageLines();
  text += "\nOptions (only before the first name; -- ends them):\n";
  std::size_t width = 0;
  for (const OptionSpec& spec : options) {
    // The same length as the synopsis built below: the word, plus a blank and the value's name if
    // there is one. Because width is the maximum of these, the subtraction in the padding cannot
    // wrap. With "--rebuild DIR" the widest at 13, "--json" gets 13 - 6 + 2 = 9 blanks.
    const std::size_t length =
        std::string_view(spec.word).size() + (spec.valueName ? 1 + std::string_view(spec.valueName).size() : 0);
    width = std::max(width, length);
  }
  for (const OptionSpec& spec : options) {
    std::string synopsis = spec.word;
    if (spec.valueName != nullptr) synopsis.append(" ").append(spec.valueName);
    text += "  " + synopsis + std::string(width - synopsis.size() + 2, ' ') + spec.help + "\n";
  }
  text +=
      "\nArchives and compressed files (zip, 7z, tar, gzip, bzip2, xz...) are read in\n"
      "place: each file inside is reported as ARCHIVE/MEMBER.\n";
  // Kept as the last line, where the help test expects it.
  text += "\nThe full description: " ROMID_MANUAL_POINTER "\n";
  return text;
}

std::string versionText() {
  // Both macros must expand to string literals, since they are joined to the text around them at
  // compile time.
  return "romid " ROMID_VERSION "\n"
         "Free software under the MIT licence (see " ROMID_LICENCE_FILE "); there is no warranty.\n";
}

}  // namespace romid
