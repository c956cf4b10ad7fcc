#pragma once
// Bytes as names and words see them: ASCII alone, never the locale, so bytes
// 0x80-0xFF are no letters and no separators. Internal (not installed).

namespace romid {

// "/" and "\\", which end a path component wherever the tool splits a path
// itself (the backslash is never an escape).
constexpr bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// Blank, tab, line feed, carriage return, vertical tab, form feed.
constexpr bool isAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// A-Z to a-z, every other byte as it is.
constexpr char lowerAscii(char c) { return isUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// a-z to A-Z, every other byte as it is.
constexpr char upperAscii(char c) { return isLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The lower-case hex digit of the low four bits of value: 0-9, a-f.
constexpr char lowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

}  // namespace romid
