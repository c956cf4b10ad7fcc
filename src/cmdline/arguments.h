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
// Memory: every allocation of the gathering, the command-line sources' ones
// included, is allowed to throw std::bad_alloc; gatherArguments is the one
// place that turns it into the memory message and exit status 1
// (exitNoMemory). Only the wildcard expansion swallows its own failures,
// leaving that word unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

struct ExpansionContext;  // cmdline/wildcard.h

// How the word rules treat quotes: removing drops the section quotes and the
// escaping backslashes and marks a word whose section holds a wildcard mark;
// keeping writes every byte and never marks a word.
enum class QuoteMode { remove, keep };

// Text that lives as long as its owner, in blocks that never move, so
// pointers into it stay valid however much is added.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&& other) noexcept { *this = std::move(other); }
  TextArena& operator=(TextArena&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    blockSize_ = std::exchange(other.blockSize_, 0);
    return *this;
  }
  // No copies: words point into the blocks.
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A zero-terminated copy of text. Throws std::bad_alloc.
  char* copy(std::string_view text);
  // Keeps block itself (no copy) and returns its first byte; the byte after
  // its last is its zero terminator. Throws std::bad_alloc.
  char* adopt(std::string&& block);

 private:
  std::vector<std::unique_ptr<std::string>> blocks_;  // each block stays where it is
  char* free_ = nullptr;       // unused bytes of the newest copy block
  std::size_t left_ = 0;
  std::size_t blockSize_ = 0;  // of the newest copy block
};

// Words in command-line order: one compact record per word over text the
// list owns (words of a response file stay where the file's bytes were read),
// plus, for words that wildcard expansion replaced, the names they stand for.
// After expandResponseFiles a response file's words stand in the list itself
// at the place of the word that named it, so every operation is one loop.
class WordList {
 public:
  std::size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  // The word's bytes (a zero byte among them too; the argument list ends the
  // word at the first).
  std::string_view text(std::size_t index) const {
    return {words_[index].text, static_cast<std::size_t>(words_[index].marks >> markBits)};
  }
  // Marked: never a response file, never offered for expansion.
  bool quoted(std::size_t index) const { return (words_[index].marks & quotedMark) != 0; }

  // Appends a word holding a copy of text. Throws std::bad_alloc.
  void add(std::string_view text, bool quoted);
  void reserve(std::size_t count) { words_.reserve(count); }

 private:
  static constexpr unsigned markBits = 2;
  static constexpr std::uint64_t quotedMark = 1;
  static constexpr std::uint64_t expandedMark = 2;  // has the next of expansions_
  struct Word {
    char* text;           // zero-terminated, inside arena_
    std::uint64_t marks;  // length << markBits | expandedMark | quotedMark
  };
  static Word makeWord(char* text, std::size_t length, bool quoted) {
    return Word{text, std::uint64_t{length} << markBits | (quoted ? quotedMark : 0)};
  }

  TextArena arena_;
  std::vector<Word> words_;
  // One entry per word with expandedMark, in the order of those words.
  std::vector<std::vector<std::string>> expansions_;

  friend void expandResponseFiles(WordList&, FileSystem&);
  friend void offerForExpansion(WordList&, ExpansionContext&);
  friend std::size_t countWords(const WordList&);
  friend char** flattenWords(char**, WordList&);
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
ScanResult scanWord(char* position, const char* end, QuoteMode mode);

// Cuts text into words by the word rules; the text is overwritten. An empty
// or all-blank text gives an empty list; throws std::bad_alloc on no memory.
WordList splitWords(char* text, std::size_t length, QuoteMode mode);

// Cuts a text whose last byte is a zero byte into its zero-terminated pieces,
// byte for byte (an empty piece is an empty word), each marked quoted; throws
// std::bad_alloc on no memory.
WordList splitZeroSeparated(const char* text, std::size_t length);

// Builds the whole argument list: reads the source, response files, offers
// words for expansion when the source asks (walking directories on up to
// threads threads, ExpansionContext::threads), lays them out. On no memory
// it writes the memory message and ends the process with status 1.
ArgumentList gatherArguments(CommandLineSource& source, FileSystem& fileSystem,
                             const Environment& environment, unsigned threads = 1);

// The program name made from the running program's path: the directory part
// and at most 16 bytes of the name part, backslashes turned to "/" and A-Z to
// a-z. Throws std::bad_alloc on no memory.
std::string buildProgramName(const std::string& programPath);

// Keeps, while it lives, the little memory that raising std::bad_alloc needs
// (the exception object): when a request fails, operator new's handler gives
// the reserve back just before raising. Without it, memory short from the
// very start (before the runtime could set any aside) would end the process
// through std::terminate without a word instead of the memory message. One
// made first in main covers everything; gatherArguments makes its own, and
// only the outermost of those alive acts. When not even the reserve can be
// had, the constructor writes the memory message and ends the process with
// status 1. Not for concurrent construction; renew may run on any thread.
class MemoryReserve {
 public:
  MemoryReserve();
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  // Takes the reserve again after it was spent (a failure that was caught
  // and survived), when memory allows; nothing when no reserve is alive.
  static void renew();
};

// Writes "No memory to gather arguments\r\n" to the standard error handle
// (straight to the handle, nothing buffered is flushed) and ends the process
// at once with status 1.
[[noreturn]] void exitNoMemory();

}  // namespace romid
