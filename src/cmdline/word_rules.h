// The word rules that cut a command-line text or a response file into words
// (scanWord, splitWords), and a zero-separated list into its pieces:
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
#pragma once

#include <algorithm>
#include <cstddef>

#include "cmdline/word_list.h"

namespace romid {

// How the word rules treat quotes: removing drops the section quotes and the
// escaping backslashes and marks a word whose section holds a wildcard mark;
// keeping writes every byte and never marks a word.
enum class QuoteMode { remove, keep };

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

}  // namespace romid
