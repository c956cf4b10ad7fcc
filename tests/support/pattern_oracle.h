#pragma once
// Reference wildcard matcher for differential tests and fuzzing.
//
// A plain, step-by-step recursive implementation of the matching rules
// documented in src/cmdline/pattern.h: one recursion level per run of stars,
// no memory of earlier attempts. It is written for obviousness, not speed,
// and takes exponential time on patterns with many stars, so feed it short
// names only. It shares no code with the real matcher (its own case folding,
// its own set test) so that the two check each other.

namespace romid {

inline int oracleFold(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

inline bool oracleIsSeparator(int c) { return c == '/' || c == '\\'; }

// First separator in text, or nullptr.
inline const char* oracleFindSeparator(const char* text) {
  for (; *text != '\0'; ++text) {
    if (oracleIsSeparator(static_cast<unsigned char>(*text))) return text;
  }
  return nullptr;
}

// set is just after the "["; returns the position after the closing "]" when
// ch is accepted, nullptr when not accepted or unterminated.
inline const char* oracleMatchBracket(const char* set, signed char ch, bool ignoreCase) {
  const char* p = set;
  bool negated = false;
  if (*p == '!') {
    negated = true;
    ++p;
  }
  bool accepted = false;
  for (;;) {
    const char c = *p++;
    if (c == ']') break;
    if (c == '\0') return nullptr;
    if (p[0] == '-' && p[1] != '\0' && p[1] != ']') {
      const char c2 = p[1];
      p += 2;
      const signed char lo = static_cast<signed char>(c);
      const signed char hi = static_cast<signed char>(c2);
      if (lo <= ch && ch <= hi) accepted = true;
      if (ignoreCase) {
        const int flo = oracleFold(static_cast<unsigned char>(c));
        const int fhi = oracleFold(static_cast<unsigned char>(c2));
        const int fch = oracleFold(static_cast<unsigned char>(ch));
        if (flo <= fch && fch <= fhi) accepted = true;
      }
    } else {
      if (static_cast<signed char>(c) == ch) accepted = true;
      if (ignoreCase && oracleFold(static_cast<unsigned char>(c)) ==
                            oracleFold(static_cast<unsigned char>(ch))) {
        accepted = true;
      }
    }
  }
  return accepted != negated ? p : nullptr;
}

// 0 when the whole name matches the whole pattern, 1 otherwise.
inline int oracleMatchPattern(const char* pattern, const char* name, int flags) {
  const bool noEscape = (flags & 1) != 0;
  const bool pathName = (flags & 2) != 0;
  const bool ignoreCase = (flags & 8) != 0;
  const char* p = pattern;
  const char* n = name;
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '\0') return *n == '\0' ? 0 : 1;

    if (c == '?') {
      if (*n == '\0') return 1;
      if (pathName && oracleIsSeparator(static_cast<unsigned char>(*n))) return 1;
      ++n;
      continue;
    }

    if (c == '*') {
      while (*p == '*') ++p;
      const unsigned char d = static_cast<unsigned char>(*p);
      if (d == '\0') {
        if (pathName) return oracleFindSeparator(n) != nullptr ? 1 : 0;
        return 0;
      }
      if (oracleIsSeparator(d) && pathName) {
        n = oracleFindSeparator(n);
        if (n == nullptr) return 1;
        continue;  // d is the next pattern character, n at that separator
      }
      for (; *n != '\0'; ++n) {
        if (oracleMatchPattern(p, n, flags) == 0) return 0;
        if (pathName && oracleIsSeparator(static_cast<unsigned char>(*n))) return 1;
      }
      return 1;
    }

    if (c == '[') {
      const unsigned char t = static_cast<unsigned char>(*n);
      if (t == '\0') return 1;
      if (pathName && oracleIsSeparator(t)) return 1;
      ++n;
      p = oracleMatchBracket(p, static_cast<signed char>(t), ignoreCase);
      if (p == nullptr) return 1;
      continue;
    }

    if (c == '\\' && !noEscape &&
        (*p == '*' || *p == '?' || *p == '[' || *p == '\\')) {
      const char e = *p++;
      if (*n != e) return 1;
      ++n;
      continue;
    }

    // Ordinary character, separators and non-escaping backslashes included.
    if (oracleIsSeparator(c) && oracleIsSeparator(static_cast<unsigned char>(*n))) {
      ++n;
      continue;
    }
    const unsigned char x = static_cast<unsigned char>(*n);
    if (x != '\0') ++n;
    if (ignoreCase ? oracleFold(c) != oracleFold(x) : c != x) return 1;
  }
}

}  // namespace romid
