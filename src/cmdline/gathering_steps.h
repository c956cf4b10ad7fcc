// The steps gatherArguments takes over a word list, in their order
// (expandResponseFiles, then these), for the tests and the fuzz targets that
// check each one alone. Internal to the gathering (not installed).
#pragma once

#include <cstddef>

#include "cmdline/response_files.h"
#include "cmdline/wildcard.h"
#include "cmdline/word_list.h"

namespace romid {

// Gives every unmarked word the expansion that expandWildcards returns for
// it; a word whose expansion fails or is just the word itself keeps no
// expansion. Throws std::bad_alloc.
void offerForExpansion(WordList& list, ExpansionContext& context);

// The number of argument entries the list lays out to. Never fails.
std::size_t countWords(const WordList& list);

// Writes the list's entries from destination on (names and texts stay where
// they are owned; the entries point at them) and returns the position after
// the last entry written. Never fails.
char** flattenWords(char** destination, WordList& list);

}  // namespace romid
