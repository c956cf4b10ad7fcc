/*
 * Turns what a command-line source delivers into a null-ended array of char pointers.
 * gatherArguments reads the source, replaces response-file words by their contents, offers the
 * words for wildcard expansion if the source asks, then counts and lays out the result. Expansions
 * sit in a list beside the words, one per word carrying expandedMark and in word order; counting
 * and flattening both depend on that pairing. The array points into the stored strings, so the
 * word lists must stay unchanged once it is filled.
 */
#include "cmdline/arguments.h"

#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cmdline/gathering_steps.h"
#include "cmdline/memory_reserve.h"
#include "cmdline/wildcard.h"

namespace romid {

namespace {

// Everything a gathering builds is kept here until the process ends: the
// argument list points into the word lists.
struct KeptLists {
  // Each CommandLine is held by pointer so that its address stays the same when the vector grows;
  // entry 0 may point into its programName.
  std::vector<std::unique_ptr<CommandLine>> lines;
  std::vector<std::unique_ptr<char*[]>> entries;
};

KeptLists& keptLists() {
  static KeptLists kept;
  return kept;
}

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
      // A word expanded by an earlier call keeps its names, moved across in word order, so that
      // new expansions of words before or after it fall into the right place.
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
  // Each expanded word has one entry in expansions_ and is replaced by its names: 5 words, two of
  // them expanded to 3 names and 1 name, give 5 - 2 + 4 = 7.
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

    // Response files come first, so that patterns inside them are offered too, while a name found
    // by a pattern is not read as a response file.
    expandResponseFiles(line.words, fileSystem);
    if (line.offerWildcards) {
      ExpansionContext context{fileSystem, environment, std::nullopt};
      context.threads = threads > 0 ? threads : 1;
      offerForExpansion(line.words, context);
    }

    std::size_t count = countWords(line.words) + (line.prependName ? 1 : 0);
    // The count is returned as an int, and the null entry needs one more slot.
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
    // A string or vector asked to grow past its max_size throws length_error, which is reported
    // like any other lack of memory.
    exitNoMemory();
  }
}

}  // namespace romid
