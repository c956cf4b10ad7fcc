// "@" response files: a word that names a readable file replaced by the
// file's words, cut by the word rules (cmdline/word_rules.h) or, when its
// last byte is a zero byte, at its zero bytes.
#pragma once

#include "cmdline/word_list.h"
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

}  // namespace romid
