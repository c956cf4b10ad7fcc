// Gathering of the argument list before the driver runs: the word rules that
// cut a command-line text or a response file into words, "@" response files,
// wildcard offering and the layout of the final list.
//
// Word rules (scanWord, splitWords):
// - Blanks are exactly tab, line feed, vertical tab, form feed, carriage
//   return and space; no other byte (none of 0x80-0xFF either).
// - An apostrophe or a double quote outside a section opens a section closed
//   by the same character; inside it blanks and the other quote character are
//   ordinary bytes. Sections and unquoted bytes join into one word. An
//   unclosed section runs to the end of the text.
// - A backslash directly before a quote character (inside the text) makes
//   that quote an ordinary byte; any other backslash is an ordinary byte.
// - Removing mode drops the section quotes and the escaping backslashes, and
//   marks the word quoted when a section holds "[", "?", "*" or "...".
//   Keeping mode writes every byte and never marks a word.
//
// Memory: every allocation of the gathering is allowed to throw
// std::bad_alloc; gatherArguments turns that into the memory message and
// exit status 1 (exitNoMemory). Only the wildcard expansion swallows its own
// failures, leaving that word unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/wildcard.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

struct WordList;
struct PackedWords;

// One word of the command line or of a response file. A word never has both
// an expansion and responseWords; one with either counts for what it holds,
// not for its own text.
struct ArgumentWord {
  std::string text;
  std::optional<std::vector<std::string>> expansion;  // names from expandWildcards
  std::unique_ptr<WordList> responseWords;            // words of the file it names
  bool quoted = false;  // never a response file, never offered for expansion
};

// Words in command-line order. A list holds either rich words (`words`, as
// sources and splitWords build them) or, for the words of a response file,
// the lean packed form (`packed`), which costs a few bytes per word beyond
// its text so that files of a million names stay near their own size.
struct WordList {
  std::vector<std::unique_ptr<ArgumentWord>> words;
  std::unique_ptr<PackedWords> packed;
  std::size_t count() const;
};

// One word of a packed list. `rich` indexes PackedWords::rich when the word
// has gained an expansion or response words, else it is noRichWord.
struct PackedWord {
  static constexpr std::uint32_t noRichWord = 0xFFFFFFFFu;
  char* text;  // zero-terminated, inside PackedWords::block
  std::uint32_t rich = noRichWord;
  bool quoted = false;
};

// The words of one response file: the file's bytes, cut in place, hold every
// word's zero-terminated text; words that gain an expansion or response words
// get a rich record of their own.
struct PackedWords {
  std::string block;
  std::vector<PackedWord> entries;
  std::vector<std::unique_ptr<ArgumentWord>> rich;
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
  // The words, the program name and the two switches; throws std::bad_alloc
  // when memory runs out.
  virtual CommandLine readCommandLine() = 0;
};

// The finished argument list: count entries and a null entry after them;
// entry 0 is the program name when the source asked for it. The entries and
// their strings live until the process ends.
struct ArgumentList {
  int count;
  char** entries;
};

// What scanWord found.
struct ScanResult {
  char* stop;          // the blank that ended the word, or the end of the text
  std::size_t length;  // bytes of the word, written from the word's start on
  bool quoted;
};

// True for the six blanks of the word rules: tab, line feed, vertical tab,
// form feed, carriage return and space.
bool isBlank(char c);

// Reads one word starting at position, writing its bytes over the text from
// position on (the output never runs ahead of the input). A word that starts
// on a blank is empty. Never fails.
ScanResult scanWord(char* position, const char* end, bool removeQuotes);

// Cuts text into words by the word rules; the text is overwritten. An empty
// or all-blank text gives an empty list; throws std::bad_alloc on no memory.
WordList splitWords(char* text, std::size_t length, bool removeQuotes);

// Cuts a text whose last byte is a zero byte into its zero-terminated pieces,
// byte for byte (an empty piece is an empty word), each marked quoted; throws
// std::bad_alloc on no memory.
WordList splitZeroSeparated(const char* text, std::size_t length);

// Replaces every unmarked word that starts with "@" and names a readable file
// by that file's words, depth first. A file that cannot be opened and read
// as a file (missing, a directory, unreadable) leaves the word as it is. A
// file already being read further up the chain is not read again: a warning
// names it and the word is replaced by nothing. Throws std::bad_alloc.
void expandResponseFiles(WordList& list, FileSystem& fileSystem);

// Gives every unmarked word (response words recursively) the expansion that
// expandWildcards returns for it; a word whose expansion fails or is just the
// word itself keeps no expansion. Throws std::bad_alloc.
void offerForExpansion(WordList& list, ExpansionContext& context);

// The number of argument entries the list lays out to. Never fails.
std::size_t countWords(const WordList& list);

// Writes the list's entries from destination on (names and texts stay where
// they are owned; the entries point at them) and returns the position after
// the last entry written. Never fails.
char** flattenWords(char** destination, WordList& list);

// Builds the whole argument list: reads the source, response files, offers
// words for expansion when the source asks, lays them out. On no memory it
// writes the memory message and ends the process with status 1.
ArgumentList gatherArguments(CommandLineSource& source, FileSystem& fileSystem,
                             const Environment& environment);

// The program name made from the running program's path: the directory part
// and at most 16 bytes of the name part, backslashes turned to "/" and A-Z to
// a-z. Throws std::bad_alloc on no memory.
std::string buildProgramName(const std::string& programPath);

// Memory of the given size from malloc; on failure writes the memory message
// to the standard error handle and ends the process with status 1.
void* allocateOrExit(std::size_t size);

// Writes "No memory to gather arguments\r\n" to the standard error handle
// (straight to the handle, nothing buffered is flushed) and ends the process
// at once with status 1.
[[noreturn]] void exitNoMemory();

}  // namespace romid
