#include "cmdline/arguments.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#include "diagnostics/warn.h"
#include "platform/native_io.h"

namespace romid {

bool isBlank(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

namespace {

bool isQuote(char c) { return c == '\'' || c == '"'; }

// Calls add(start, length, quoted) for each word of [text, end) by the word
// rules, in order; scanWord has written the word's bytes from start on. The
// blank that ended a word is consumed, so add may overwrite it.
template <class Add>
void forEachWord(char* text, char* end, bool removeQuotes, Add add) {
  char* position = text;
  while (position < end) {
    while (position < end && isBlank(*position)) ++position;
    if (position == end) break;
    const ScanResult scan = scanWord(position, end, removeQuotes);
    add(position, scan.length, scan.quoted);
    position = scan.stop;
    if (position < end) ++position;
  }
}

// Calls add(piece, zero) for each run of bytes of [text, end) that a zero
// byte ends, in order (an empty run too).
template <class Char, class Add>
void forEachZeroPiece(Char* text, Char* end, Add add) {
  for (Char* piece = text; piece < end;) {
    Char* zero = std::find(piece, end, '\0');
    add(piece, zero);
    piece = zero + 1;
  }
}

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

// Cuts block in place by the word rules into packed entries: each word's
// bytes are written from its first position on and a zero byte put after
// them, which lands on the word's own bytes, on the blank that ended it, or
// on the string's terminator.
void splitTextInPlace(PackedWords& packed) {
  char* text = packed.block.data();
  forEachWord(text, text + packed.block.size(), true,
              [&](char* start, std::size_t length, bool quoted) {
                start[length] = '\0';
                packed.entries.push_back(PackedWord{start, PackedWord::noRichWord, quoted});
              });
}

// Cuts a block whose last byte is a zero byte into its pieces, each marked.
void splitZeroSeparatedInPlace(PackedWords& packed) {
  char* text = packed.block.data();
  forEachZeroPiece(text, text + packed.block.size(), [&](char* piece, char*) {
    packed.entries.push_back(PackedWord{piece, PackedWord::noRichWord, true});
  });
}

bool namesResponseFile(const char* text, bool quoted) { return !quoted && text[0] == '@'; }

void expandResponseList(WordList& list, FileSystem& fileSystem, std::vector<FileIdentity>& chain);

// The words of the response file that name (the word after its "@") names,
// or null when it cannot be opened and read as a file.
//
// The whole file is read, to its end: a pipe or /dev/stdin is read until end
// of file rather than by the size a seek reports, which for them is 0 and
// would silently drop the list. A directory, or anything else that cannot be
// read as a file, counts as a file that cannot be opened, so the word stays
// an ordinary argument (a seek to the end of a directory can report an
// enormous size). The name is opened as given, relative to the current
// directory.
//
// A file that is being read further up the chain (same identity) is not read
// again, which would never end: a warning names it and the word is replaced
// by nothing. The same file named twice side by side is read twice.
std::unique_ptr<WordList> readResponseFile(const char* name, FileSystem& fileSystem,
                                           std::vector<FileIdentity>& chain) {
  std::string contents;
  FileIdentity identity;
  if (!fileSystem.readFile(name, contents, identity)) return nullptr;
  auto list = std::make_unique<WordList>();
  if (std::find(chain.begin(), chain.end(), identity) != chain.end()) {
    warn("%s: response file includes itself", name);
    return list;
  }
  // The block is moved to its final place before it is cut, so that the
  // word pointers into it stay valid.
  list->packed = std::make_unique<PackedWords>();
  PackedWords& packed = *list->packed;
  packed.block = std::move(contents);
  std::size_t size = packed.block.size();
  if (size > 0 && packed.block[size - 1] == '\x1a') packed.block.resize(--size);
  if (size > 0 && packed.block[size - 1] == '\0') {
    splitZeroSeparatedInPlace(packed);
  } else {
    splitTextInPlace(packed);
  }
  chain.push_back(identity);
  expandResponseList(*list, fileSystem, chain);
  chain.pop_back();
  return list;
}

void expandResponseList(WordList& list, FileSystem& fileSystem, std::vector<FileIdentity>& chain) {
  for (auto& word : list.words) {
    if (!namesResponseFile(word->text.c_str(), word->quoted)) continue;
    word->responseWords = readResponseFile(word->text.c_str() + 1, fileSystem, chain);
  }
  if (!list.packed) return;
  PackedWords& packed = *list.packed;
  for (PackedWord& entry : packed.entries) {
    if (!namesResponseFile(entry.text, entry.quoted)) continue;
    std::unique_ptr<WordList> inner = readResponseFile(entry.text + 1, fileSystem, chain);
    if (!inner) continue;
    auto rich = std::make_unique<ArgumentWord>();
    rich->text = entry.text;
    rich->responseWords = std::move(inner);
    entry.rich = static_cast<std::uint32_t>(packed.rich.size());
    packed.rich.push_back(std::move(rich));
  }
}

// The expansion a word keeps: none when expandWildcards fails (the word stays
// unchanged) or gives back just the word itself, which lays out the same.
std::optional<std::vector<std::string>> expansionOf(const char* text, ExpansionContext& context) {
  std::optional<std::vector<std::string>> names;
  try {
    names = expandWildcards(text, context);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (names && names->size() == 1 && (*names)[0] == text) return std::nullopt;
  return names;
}

}  // namespace

std::size_t WordList::count() const {
  return words.size() + (packed ? packed->entries.size() : 0);
}

ScanResult scanWord(char* position, const char* end, bool removeQuotes) {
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

WordList splitWords(char* text, std::size_t length, bool removeQuotes) {
  WordList list;
  forEachWord(text, text + length, removeQuotes, [&](char* start, std::size_t size, bool quoted) {
    auto word = std::make_unique<ArgumentWord>();
    word->text.assign(start, size);
    word->quoted = quoted;
    list.words.push_back(std::move(word));
  });
  return list;
}

WordList splitZeroSeparated(const char* text, std::size_t length) {
  WordList list;
  forEachZeroPiece(text, text + length, [&](const char* piece, const char* zero) {
    auto word = std::make_unique<ArgumentWord>();
    word->text.assign(piece, zero);
    word->quoted = true;
    list.words.push_back(std::move(word));
  });
  return list;
}

void expandResponseFiles(WordList& list, FileSystem& fileSystem) {
  std::vector<FileIdentity> chain;
  expandResponseList(list, fileSystem, chain);
}

void offerForExpansion(WordList& list, ExpansionContext& context) {
  for (auto& word : list.words) {
    if (word->responseWords) {
      offerForExpansion(*word->responseWords, context);
    } else if (!word->quoted) {
      word->expansion = expansionOf(word->text.c_str(), context);
    }
  }
  if (!list.packed) return;
  PackedWords& packed = *list.packed;
  for (PackedWord& entry : packed.entries) {
    if (entry.rich != PackedWord::noRichWord) {
      ArgumentWord& rich = *packed.rich[entry.rich];
      if (rich.responseWords) offerForExpansion(*rich.responseWords, context);
      continue;
    }
    if (entry.quoted) continue;
    std::optional<std::vector<std::string>> names = expansionOf(entry.text, context);
    if (!names) continue;
    auto rich = std::make_unique<ArgumentWord>();
    rich->expansion = std::move(names);
    entry.rich = static_cast<std::uint32_t>(packed.rich.size());
    packed.rich.push_back(std::move(rich));
  }
}

namespace {

std::size_t countWord(const ArgumentWord& word) {
  if (word.expansion) return word.expansion->size();
  if (word.responseWords) return countWords(*word.responseWords);
  return 1;
}

}  // namespace

std::size_t countWords(const WordList& list) {
  std::size_t count = 0;
  for (const auto& word : list.words) count += countWord(*word);
  if (list.packed) {
    for (const PackedWord& entry : list.packed->entries) {
      count += entry.rich == PackedWord::noRichWord ? 1 : countWord(*list.packed->rich[entry.rich]);
    }
  }
  return count;
}

namespace {

char** flattenWord(char** destination, ArgumentWord& word) {
  if (word.expansion) {
    for (std::string& name : *word.expansion) *destination++ = name.data();
  } else if (word.responseWords) {
    destination = flattenWords(destination, *word.responseWords);
  } else {
    *destination++ = word.text.data();
  }
  return destination;
}

}  // namespace

char** flattenWords(char** destination, WordList& list) {
  for (auto& word : list.words) destination = flattenWord(destination, *word);
  if (list.packed) {
    for (PackedWord& entry : list.packed->entries) {
      if (entry.rich == PackedWord::noRichWord) {
        *destination++ = entry.text;
      } else {
        destination = flattenWord(destination, *list.packed->rich[entry.rich]);
      }
    }
  }
  return destination;
}

ArgumentList gatherArguments(CommandLineSource& source, FileSystem& fileSystem,
                             const Environment& environment) {
  try {
    KeptLists& kept = keptLists();
    kept.lines.push_back(std::make_unique<CommandLine>(source.readCommandLine()));
    CommandLine& line = *kept.lines.back();

    expandResponseFiles(line.words, fileSystem);
    if (line.offerWildcards) {
      ExpansionContext context{fileSystem, environment, std::nullopt};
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
  for (char& c : name) {
    if (c == '\\') {
      c = '/';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

void* allocateOrExit(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) exitNoMemory();
  return memory;
}

void exitNoMemory() {
  static const char message[] = "No memory to gather arguments\r\n";
  writeErrorAndExit(message, sizeof message - 1, 1);
}

}  // namespace romid
