#include "cmdline/response_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cmdline/word_rules.h"
#include "diagnostics/display.h"
#include "diagnostics/warn.h"

namespace romid {

namespace {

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

}  // namespace romid
