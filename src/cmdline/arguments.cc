#include "cmdline/arguments.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "cmdline/gathering_steps.h"
#include "cmdline/wildcard.h"
#include "diagnostics/display.h"
#include "diagnostics/warn.h"
#include "platform/ascii.h"
#include "platform/native_io.h"

namespace romid {

bool isBlank(char c) { return isAsciiBlank(c); }

namespace {

bool isQuote(char c) { return c == '\'' || c == '"'; }

// How a block of words is cut.
enum class Cutting {
  byWordRules,   // blanks and quotes, quotes removed
  byWordRulesKeepingQuotes,
  atZeroBytes,   // every piece a zero byte ends is a word, marked
};

// Reads the words of [position, end) one at a time, in order. Each word's
// bytes are written from its first position on (scanWord); a word cut at a
// zero byte is its piece as it stands. The blank or zero byte that ended a
// word has been consumed when the next word is asked for, so the caller may
// overwrite it.
class WordCursor {
 public:
  WordCursor(char* text, char* end, Cutting cutting)
      : position_(text), end_(end), cutting_(cutting) {}

  // The next word's start, length and mark; false when there is none.
  bool next(char*& start, std::size_t& length, bool& quoted) {
    if (cutting_ == Cutting::atZeroBytes) {
      if (position_ >= end_) return false;
      char* zero = std::find(position_, end_, '\0');
      start = position_;
      length = static_cast<std::size_t>(zero - position_);
      quoted = true;
      position_ = zero + 1;
      return true;
    }
    while (position_ < end_ && isBlank(*position_)) ++position_;
    if (position_ == end_) return false;
    const ScanResult scan = scanWord(
        position_, end_, cutting_ == Cutting::byWordRules ? QuoteMode::remove : QuoteMode::keep);
    start = position_;
    length = scan.length;
    quoted = scan.quoted;
    position_ = scan.stop;
    if (position_ < end_) ++position_;
    return true;
  }

 private:
  char* position_;
  char* end_;
  Cutting cutting_;
};

// Everything a gathering builds is kept here until the process ends: the
// argument list points into the word lists.
struct KeptLists {
  std::vector<std::unique_ptr<CommandLine>> lines;
  std::vector<std::unique_ptr<char*[]>> entries;
};

KeptLists& keptLists() {
  static KeptLists kept;
  return kept;
}

struct IdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return std::hash<std::uint64_t>()(identity.inode) ^
           (std::hash<std::uint64_t>()(identity.device) * 0x9E3779B97F4A7C15ull);
  }
};

// The response files whose words are being read, innermost last. Their
// identities are kept in a hash set as well, so the check for a file that
// includes itself costs the same at any depth.
class OpenResponseFiles {
 public:
  bool empty() const { return files_.empty(); }

  // The next word of the innermost file, zero-terminated in place; false,
  // with that file closed, when it has no more.
  bool nextWord(char*& start, std::size_t& length, bool& quoted) {
    if (files_.back().words.next(start, length, quoted)) {
      start[length] = '\0';
      return true;
    }
    identities_.erase(files_.back().identity);
    files_.pop_back();
    return false;
  }

  // Reads the file name names, kept in arena, and makes it the innermost
  // one, so that its words come next; false when it cannot be read as a
  // file. A file open further up is not read again: a warning names it, and
  // true (the word it came from stands for nothing).
  bool open(const char* name, FileSystem& fileSystem, TextArena& arena) {
    name_.assign(name);
    FileIdentity identity;
    std::string contents;
    if (!fileSystem.readFile(name_, contents, identity)) return false;
    if (identities_.count(identity) != 0) {
      warn("%s: response file includes itself", displayed(name, displayFor(stderr)).c_str());
      return true;
    }
    std::size_t size = contents.size();
    if (size > 0 && contents[size - 1] == '\x1a') contents.resize(--size);
    const Cutting cutting =
        size > 0 && contents[size - 1] == '\0' ? Cutting::atZeroBytes : Cutting::byWordRules;
    char* text = arena.adopt(std::move(contents));
    identities_.insert(identity);
    files_.push_back(File{WordCursor(text, text + size, cutting), identity});
    return true;
  }

 private:
  struct File {
    WordCursor words;
    FileIdentity identity;
  };
  std::vector<File> files_;
  std::unordered_set<FileIdentity, IdentityHash> identities_;
  std::string name_;
};

}  // namespace

namespace {

// The reserve of the outermost MemoryReserve alive, and how many are.
std::atomic<void*> reserve{nullptr};
int reserveUsers = 0;
std::new_handler previousHandler = nullptr;
constexpr std::size_t reserveSize = 4096;

// operator new's handler: called when a request cannot be met, it frees the
// reserve, so that the exception object can be made, and raises.
void spendReserve() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve() {
  if (reserveUsers++ > 0) return;
  renew();
  if (reserve.load() == nullptr) exitNoMemory();
  previousHandler = std::set_new_handler(&spendReserve);
}

MemoryReserve::~MemoryReserve() {
  if (--reserveUsers > 0) return;
  std::set_new_handler(previousHandler);
  std::free(reserve.exchange(nullptr));
}

void MemoryReserve::renew() {
  if (reserveUsers == 0 || reserve.load() != nullptr) return;
  void* fresh = std::malloc(reserveSize);
  void* expected = nullptr;
  if (fresh != nullptr && !reserve.compare_exchange_strong(expected, fresh)) std::free(fresh);
}

char* TextArena::copy(std::string_view text) {
  // Blocks start small, so a short command line costs little, and double up
  // to a size where one more block costs nothing worth counting.
  constexpr std::size_t firstBlock = 1024;
  constexpr std::size_t largestBlock = 64 * 1024;
  if (text.size() >= left_) {
    if (text.size() >= largestBlock / 4) {
      // Large texts get a block of their own, so no block is mostly unused.
      return adopt(std::string(text));
    }
    blockSize_ = std::clamp(blockSize_ * 2, firstBlock, largestBlock);
    std::size_t size = std::max(blockSize_, text.size() + 1);
    blocks_.push_back(std::make_unique<std::string>(size, '\0'));
    free_ = blocks_.back()->data();
    left_ = size;
  }
  char* copied = free_;
  std::copy(text.begin(), text.end(), copied);
  copied[text.size()] = '\0';
  free_ += text.size() + 1;
  left_ -= text.size() + 1;
  return copied;
}

char* TextArena::adopt(std::string&& block) {
  auto kept = std::make_unique<std::string>(std::move(block));
  char* text = kept->data();
  blocks_.push_back(std::move(kept));
  return text;
}

void WordList::add(std::string_view text, bool quoted) {
  words_.push_back(makeWord(arena_.copy(text), text.size(), quoted));
}

ScanResult scanWord(char* position, const char* end, QuoteMode mode) {
  const bool removeQuotes = mode == QuoteMode::remove;
  char* in = position;
  char* out = position;
  bool inside = false;
  char quote = 0;
  bool quoted = false;
  while (in < end && (inside || !isBlank(*in))) {
    char c = *in;
    if (inside && c == quote) {
      inside = false;
      if (!removeQuotes) *out++ = c;
      ++in;
    } else if (!inside && isQuote(c)) {
      inside = true;
      quote = c;
      if (!removeQuotes) *out++ = c;
      ++in;
    } else if (c == '\\' && end - in >= 2 && isQuote(in[1])) {
      if (!removeQuotes) *out++ = c;
      *out++ = in[1];
      in += 2;
    } else {
      if (removeQuotes && inside &&
          (c == '[' || c == '?' || c == '*' ||
           (c == '.' && end - in >= 3 && in[1] == '.' && in[2] == '.'))) {
        quoted = true;
      }
      *out++ = c;
      ++in;
    }
  }
  return ScanResult{in, static_cast<std::size_t>(out - position), quoted};
}

namespace {

// The words of cursor, each copied into list.
void addAll(WordList& list, WordCursor cursor) {
  char* start;
  std::size_t length;
  bool quoted;
  while (cursor.next(start, length, quoted)) list.add(std::string_view(start, length), quoted);
}

}  // namespace

WordList splitWords(char* text, std::size_t length, QuoteMode mode) {
  WordList list;
  addAll(list, WordCursor(text, text + length,
                          mode == QuoteMode::remove ? Cutting::byWordRules
                                                    : Cutting::byWordRulesKeepingQuotes));
  return list;
}

WordList splitZeroSeparated(const char* text, std::size_t length) {
  WordList list;
  // The cursor only reads when it cuts at zero bytes.
  char* bytes = const_cast<char*>(text);
  addAll(list, WordCursor(bytes, bytes + length, Cutting::atZeroBytes));
  return list;
}

// The words of the list are read in order; a response word's file is opened
// and its words are read, one at a time, before those after the response
// word, the open files standing on a stack on the heap. Each file's bytes are
// kept by the list and cut in place: a word's bytes are written from its
// first position on and a zero byte put after them, which lands on the word's
// own bytes, on the blank that ended it, or on the block's terminator.
//
// The whole file is read, to its end: a pipe or /dev/stdin is read until end
// of file rather than by the size a seek reports, which for them is 0 and
// would silently drop the list. A directory, or anything else that cannot be
// read as a file, counts as a file that cannot be opened, so the word stays
// an ordinary argument. The name is opened as given, relative to the current
// directory.
//
// A file that is being read further up the chain (same identity) is not read
// again, which would never end: a warning names it and the word is replaced
// by nothing. The same file named twice side by side is read twice.
void expandResponseFiles(WordList& list, FileSystem& fileSystem) {
  std::vector<WordList::Word> result;
  result.reserve(list.words_.size());
  OpenResponseFiles open;
  std::size_t next = 0;  // the next word of the list itself
  for (;;) {
    WordList::Word word;
    if (!open.empty()) {
      char* start;
      std::size_t length;
      bool quoted;
      if (!open.nextWord(start, length, quoted)) continue;
      word = WordList::makeWord(start, length, quoted);
    } else if (next < list.words_.size()) {
      word = list.words_[next++];
    } else {
      break;
    }
    const bool namesFile = (word.marks & WordList::quotedMark) == 0 && word.text[0] == '@';
    if (!namesFile || !open.open(word.text + 1, fileSystem, list.arena_)) result.push_back(word);
  }
  list.words_ = std::move(result);
}

namespace {

// The expansion a word keeps: none when expandWildcards fails (it catches
// running out of memory itself and leaves the word unchanged) or gives back
// just the word itself, which lays out the same.
std::optional<std::vector<std::string>> expansionOf(const char* text, ExpansionContext& context) {
  std::optional<std::vector<std::string>> names = expandWildcards(text, context);
  MemoryReserve::renew();
  if (names && names->size() == 1 && (*names)[0] == text) return std::nullopt;
  return names;
}

}  // namespace

void offerForExpansion(WordList& list, ExpansionContext& context) {
  std::vector<std::vector<std::string>> expansions;
  std::size_t kept = 0;  // the next of the expansions the list had already
  for (WordList::Word& word : list.words_) {
    if ((word.marks & WordList::expandedMark) != 0) {
      expansions.push_back(std::move(list.expansions_[kept++]));
      continue;
    }
    if ((word.marks & WordList::quotedMark) != 0) continue;
    std::optional<std::vector<std::string>> names = expansionOf(word.text, context);
    if (!names) continue;
    expansions.push_back(std::move(*names));
    word.marks |= WordList::expandedMark;
  }
  list.expansions_ = std::move(expansions);
}

std::size_t countWords(const WordList& list) {
  std::size_t count = list.words_.size() - list.expansions_.size();
  for (const std::vector<std::string>& names : list.expansions_) count += names.size();
  return count;
}

char** flattenWords(char** destination, WordList& list) {
  std::size_t expansion = 0;
  for (const WordList::Word& word : list.words_) {
    if ((word.marks & WordList::expandedMark) == 0) {
      *destination++ = word.text;
      continue;
    }
    for (std::string& name : list.expansions_[expansion++]) *destination++ = name.data();
  }
  return destination;
}

ArgumentList gatherArguments(CommandLineSource& source, FileSystem& fileSystem,
                             const Environment& environment, unsigned threads) {
  try {
    MemoryReserve reserve;
    KeptLists& kept = keptLists();
    kept.lines.push_back(std::make_unique<CommandLine>(source.readCommandLine()));
    CommandLine& line = *kept.lines.back();

    expandResponseFiles(line.words, fileSystem);
    if (line.offerWildcards) {
      ExpansionContext context{fileSystem, environment, std::nullopt};
      context.threads = threads > 0 ? threads : 1;
      offerForExpansion(line.words, context);
    }

    std::size_t count = countWords(line.words) + (line.prependName ? 1 : 0);
    if (count >= static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    kept.entries.push_back(std::make_unique<char*[]>(count + 1));
    char** entries = kept.entries.back().get();
    char** next = entries;
    if (line.prependName) *next++ = line.programName.data();
    next = flattenWords(next, line.words);
    *next = nullptr;
    return ArgumentList{static_cast<int>(count), entries};
  } catch (const std::bad_alloc&) {
    exitNoMemory();
  } catch (const std::length_error&) {
    exitNoMemory();
  }
}

std::string buildProgramName(const std::string& programPath) {
  std::size_t nameStart = programPath.find_last_of("/\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string name = programPath.substr(0, nameStart);
  name.append(programPath, nameStart, 16);
  for (char& c : name) c = c == '\\' ? '/' : lowerAscii(c);
  return name;
}

void exitNoMemory() {
  static const char message[] = "No memory to gather arguments\r\n";
  writeErrorAndExit(message, sizeof message - 1, 1);
}

}  // namespace romid
