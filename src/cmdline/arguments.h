#pragma once
// (placeholder: the gathering's contract is completed with its implementation;
// the declarations below are the seam other modules code against)
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/wildcard.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

struct WordList;

// One word of the command line or of a response file.
struct ArgumentWord {
  std::string text;
  std::optional<std::vector<std::string>> expansion;  // names from expandWildcards
  std::unique_ptr<WordList> responseWords;            // words of the file it names
  bool quoted = false;  // never a response file, never offered for expansion
};

// Words in command-line order.
struct WordList {
  std::vector<std::unique_ptr<ArgumentWord>> words;
  std::size_t count() const { return words.size(); }
};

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
  virtual CommandLine readCommandLine() = 0;
};

// What scanWord found.
struct ScanResult {
  char* stop;          // the blank that ended the word, or the end of the text
  std::size_t length;  // bytes of the word, written from the word's start on
  bool quoted;
};

// Reads one word starting at position, writing its bytes over the text from
// position on.
ScanResult scanWord(char* position, const char* end, bool removeQuotes);

// Cuts text into words by the command-line word rules.
WordList splitWords(char* text, std::size_t length, bool removeQuotes);

// Cuts a text whose last byte is a zero byte into its zero-terminated pieces,
// each marked quoted.
WordList splitZeroSeparated(const char* text, std::size_t length);

// The program name made from the running program's path.
std::string buildProgramName(const std::string& programPath);

// Memory of the given size; on failure writes the memory message to the
// standard error handle and ends the process with status 1.
void* allocateOrExit(std::size_t size);

// Writes "No memory to gather arguments\r\n" to the standard error handle and
// ends the process at once with status 1.
[[noreturn]] void exitNoMemory();

}  // namespace romid
