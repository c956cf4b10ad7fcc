#pragma once
// (placeholder: the matcher's contract is written with its implementation)
namespace romid {

inline constexpr int matchNoEscape = 1;
inline constexpr int matchPathName = 2;
inline constexpr int matchIgnoreCase = 8;

extern const unsigned char foldCase[256];

// 0 when the whole name matches the whole pattern, 1 otherwise.
int matchPattern(const char* pattern, const char* name, int flags);

// The position just after the closing "]" when ch is accepted by the set
// that starts at set (just after the "["); nullptr when ch is not accepted
// or the set has no closing "]".
const char* matchBracket(const char* set, signed char ch, bool ignoreCase);

// The first slash or backslash in text, or nullptr when there is none.
const char* findSeparator(const char* text);

}  // namespace romid
