// The word list the gathering builds: words in command-line order over text
// the list owns (TextArena), and the names a wildcard expansion put in place
// of a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace romid {

struct ExpansionContext;  // cmdline/wildcard.h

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

}  // namespace romid
