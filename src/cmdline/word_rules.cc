/*
 * Cuts text into words and gathers them in a list. Both splitters hand a WordCursor to addAll,
 * which copies each word into the list before asking for the next, so the finished list does not
 * depend on the caller's text. The cursor uses scanWord when it cuts by blanks and quotes.
 */
#include "cmdline/word_rules.h"

#include "platform/ascii.h"

namespace romid {

bool isBlank(char c) { return isAsciiBlank(c); }

namespace {

bool isQuote(char c) { return c == '\'' || c == '"'; }

}  // namespace

ScanResult scanWord(char* position, const char* end, QuoteMode mode) {
  const bool removeQuotes = mode == QuoteMode::remove;
  char* in = position;
  char* out = position;
  bool inside = false;
  char quote = 0;
  bool quoted = false;
  // With quotes removed, a"b c"d is read as seven bytes and leaves ab cd, length 5.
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
      // The size test keeps in[1] inside the text. Taking both bytes at once keeps an escaped
      // quote from opening or closing a section.
      if (!removeQuotes) *out++ = c;
      *out++ = in[1];
      in += 2;
    } else {
      if (removeQuotes && inside &&
          (c == '[' || c == '?' || c == '*' ||
           (c == '.' && end - in >= 3 && in[1] == '.' && in[2] == '.'))) {
        // One mark covers the whole word: a"*"* is quoted although its last star stands outside
        // the section.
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
  // The bytes a, zero, zero with length 3 give two words, a and an empty one.
  addAll(list, WordCursor(bytes, bytes + length, Cutting::atZeroBytes));
  return list;
}

}  // namespace romid
