#pragma once
// Wildcard matching of one name against one pattern.
//
// Pattern and name are NUL-terminated byte strings; either may be empty.
// Bytes carry no encoding: 0x80-0xFF are plain characters without case.
// The slash and the backslash are both separators.
//
// Pattern syntax:
//   "*"      any run of characters, the empty run too; a run of stars acts
//            as one star.
//   "?"      any one character.
//   "[...]"  one character from a set. A "!" right after the "[" negates
//            the set; "^" is an ordinary member. The set ends at the first
//            "]", even the very first character: "[]" is the empty set and
//            "[!]" accepts any one character. "a-z" is a range when its
//            upper bound is neither "]" nor the end; a "-" first or last is
//            a member. Ranges compare the bounds and the character as
//            signed 8-bit values (0x80-0xFF order below 0x00), so a range
//            whose bounds are reversed in that order accepts nothing. There
//            is no escape inside a set: a backslash is a member like any
//            other byte. A set without its closing "]" makes the match fail;
//            the "[" is never taken literally.
//   "\c"     with c one of "*", "?", "[" or the backslash: that character
//            literally, compared byte for byte (never folded; an escaped
//            backslash does not match a slash). Any other backslash is an
//            ordinary character, and so a separator.
//   other    the character itself. A separator matches either separator.
//
// Flags (bit 4 and all higher bits are ignored):
//   matchNoEscape    the backslash is never an escape.
//   matchPathName    a separator in the name is matched only by a separator
//                    in the pattern (or an escaped backslash): "?" and sets
//                    never accept one and "*" never spans one. A star at the
//                    end of the pattern fails if the rest of the name holds
//                    a separator; a star directly before a pattern separator
//                    (an escaping backslash included) covers exactly the
//                    characters up to the name's next separator, and fails
//                    if there is none.
//   matchIgnoreCase  ordinary characters and set members are compared after
//                    foldCase; a range also accepts a character whose folded
//                    value lies between the folded bounds, compared unsigned.
// No flag treats a leading "." specially.
//
// The matcher reads its two strings, changes neither, allocates nothing and
// keeps no state between calls. It runs in time proportional to at most the
// pattern length times the name length.

#include <array>

namespace romid {

inline constexpr int matchNoEscape = 1;
inline constexpr int matchPathName = 2;
inline constexpr int matchIgnoreCase = 8;

// Maps the ASCII letters a-z to A-Z and every other byte to itself; fixed,
// independent of any locale.
inline constexpr std::array<unsigned char, 256> foldCase = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return table;
}();

// Returns 0 when the whole name matches the whole pattern under flags, and 1
// otherwise; a malformed pattern (a set without its closing "]") gives 1.
int matchPattern(const char* pattern, const char* name, int flags);

// Tests ch against the set that starts at set (just after the "["), with the
// folded comparisons when ignoreCase is on. Returns the position just after
// the closing "]" when ch is accepted; nullptr when ch is not accepted or the
// set has no closing "]".
const char* matchBracket(const char* set, signed char ch, bool ignoreCase);

// Returns the first slash or backslash in text, or nullptr when there is none.
const char* findSeparator(const char* text);

}  // namespace romid
