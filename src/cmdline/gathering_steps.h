// The steps gatherArguments takes over a word list, in their order, for the
// tests and the fuzz targets that check each one alone. Internal to the
// gathering (not installed).
#pragma once

#include <cstddef>

#include "cmdline/arguments.h"
#include "cmdline/wildcard.h"
#include "platform/file_system.h"

namespace romid {

// Replaces every unmarked word that starts with "@" and names a readable file
// by that file's words, depth first. A file that cannot be opened and read
// as a file (missing, a directory, unreadable) leaves the word as it is. A
// file already being read further up the chain is not read again: a warning
// names it and the word is replaced by nothing. Nesting is bounded by memory
// alone (the open files are kept on the heap, not on the call stack), and
// the check against the open files costs the same at any depth. Comes before
// offerForExpansion. Throws std::bad_alloc.
void expandResponseFiles(WordList& list, FileSystem& fileSystem);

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
