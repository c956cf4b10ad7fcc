// Wildcard matcher: one forward pass over pattern and name that remembers
// only the most recent star, and on a mismatch restarts just after that star
// with the star covering one more name character ("restart from the last
// star"). Every pattern element other than the star consumes exactly one name
// character, so an earlier star never needs to be revisited once a later one
// is reached, and the worst case is O(pattern length x name length) without
// recursion or allocation. Under matchPathName a star cannot span a
// separator and a name separator can only be consumed by a pattern
// separator, so once a separator has been matched (or a star before a
// separator has jumped to the name's next one) the state is the same for
// every choice the earlier stars could have made: the remembered star is
// dropped there and later failures are final. The star rules of
// matchPathName (a trailing star fails when the rest of the name holds a
// separator; a star directly before a pattern separator jumps to the next
// name separator) are deterministic and need no restart point. The last
// star of the pattern is followed only by one-character elements, so its
// extent follows from the name's length and it needs no restart point
// either; that makes the common "*.ext" a single comparison of the tail.

#include "cmdline/pattern.h"

#include <cstddef>
#include <cstring>

namespace romid {

const unsigned char foldCase[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

namespace {

inline bool isSeparator(unsigned char c) { return c == '/' || c == '\\'; }

// The byte a name character must have (after folding) for the element at p
// to match it, when that element is a plain character; -1 when it is not
// (wildcard, set, backslash or separator), in which case a restart must try
// every position.
inline int leadingLiteral(const unsigned char* p, bool ignoreCase) {
  const unsigned char c = *p;
  if (c == '?' || c == '[' || c == '\\' || c == '/') return -1;
  return ignoreCase ? foldCase[c] : c;
}

}  // namespace

const char* findSeparator(const char* text) {
  text += std::strcspn(text, "/\\");
  return *text != '\0' ? text : nullptr;
}

const char* matchBracket(const char* set, signed char ch, bool ignoreCase) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(set);
  const unsigned char uch = static_cast<unsigned char>(ch);
  const unsigned char foldCh = foldCase[uch];
  bool negated = false;
  if (*p == '!') {
    negated = true;
    ++p;
  }
  bool accepted = false;
  for (;;) {
    const unsigned char c = *p++;
    if (c == ']') break;
    if (c == '\0') return nullptr;
    if (p[0] == '-' && p[1] != '\0' && p[1] != ']') {
      const unsigned char c2 = p[1];
      p += 2;
      if (static_cast<signed char>(c) <= ch && ch <= static_cast<signed char>(c2)) {
        accepted = true;
      } else if (ignoreCase && foldCase[c] <= foldCh && foldCh <= foldCase[c2]) {
        accepted = true;
      }
    } else if (c == uch || (ignoreCase && foldCase[c] == foldCh)) {
      accepted = true;
    }
  }
  return accepted != negated ? reinterpret_cast<const char*>(p) : nullptr;
}

int matchPattern(const char* pattern, const char* name, int flags) {
  const bool noEscape = (flags & matchNoEscape) != 0;
  const bool pathName = (flags & matchPathName) != 0;
  const bool ignoreCase = (flags & matchIgnoreCase) != 0;

  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* n = reinterpret_cast<const unsigned char*>(name);

  // The restart point: the pattern just after the last run of stars, the
  // name position where that rest was last tried, and the rest's leading
  // literal (see leadingLiteral).
  const unsigned char* starPattern = nullptr;
  const unsigned char* starName = nullptr;
  int starLiteral = -1;

  for (;;) {
    const unsigned char c = *p;
    const unsigned char x = *n;
    bool matched;

    if (c == '*') {
      do {
        ++p;
      } while (*p == '*');
      const unsigned char d = *p;
      if (d == '\0') {
        // A trailing star takes the rest of the name (under matchPathName
        // only when no separator follows; no restart can change that, as
        // any earlier star stays before the same separator).
        if (!pathName) return 0;
        return findSeparator(reinterpret_cast<const char*>(n)) == nullptr ? 0 : 1;
      }
      if (pathName && isSeparator(d)) {
        // The star covers exactly the characters up to the next name
        // separator, wherever in this stretch it started.
        const char* s = findSeparator(reinterpret_cast<const char*>(n));
        if (s == nullptr) return 1;
        n = reinterpret_cast<const unsigned char*>(s);
        starPattern = nullptr;
        continue;
      }
      // Count the one-character elements up to the next star. A set
      // without its closing "]" among them can never be passed, so the
      // match fails whatever the stars cover.
      std::size_t fixed = 0;
      const unsigned char* q = p;
      for (;;) {
        const unsigned char e = *q;
        if (e == '\0' || e == '*') break;
        if (e == '[') {
          // A set always ends at its first "]".
          const char* close = std::strchr(reinterpret_cast<const char*>(q + 1), ']');
          if (close == nullptr) return 1;
          q = reinterpret_cast<const unsigned char*>(close) + 1;
        } else if (e == '\\' && !noEscape &&
                   (q[1] == '*' || q[1] == '?' || q[1] == '[' || q[1] == '\\')) {
          q += 2;
        } else {
          ++q;
        }
        ++fixed;
      }
      if (*q == '\0') {
        // The last star: the rest has a fixed width and must end with the
        // name, so the star's extent is known at once.
        const char* rest = reinterpret_cast<const char*>(n);
        std::size_t length;
        std::size_t clear = 0;  // characters before the first separator
        if (pathName) {
          clear = std::strcspn(rest, "/\\");
          length = rest[clear] == '\0' ? clear : clear + std::strlen(rest + clear);
        } else {
          length = std::strlen(rest);
        }
        if (length < fixed) return 1;
        if (pathName && length - fixed > clear) return 1;
        n += length - fixed;
        starPattern = nullptr;
        continue;
      }
      starPattern = p;
      starName = n;
      starLiteral = leadingLiteral(p, ignoreCase);
      continue;
    }

    if (c == '\0') {
      if (x == '\0') return 0;
      matched = false;
    } else if (c == '?') {
      matched = x != '\0' && !(pathName && isSeparator(x));
      ++p;
      ++n;
    } else if (c == '[') {
      matched = false;
      if (x != '\0' && !(pathName && isSeparator(x))) {
        const char* after = matchBracket(reinterpret_cast<const char*>(p + 1),
                                         static_cast<signed char>(x), ignoreCase);
        if (after != nullptr) {
          matched = true;
          p = reinterpret_cast<const unsigned char*>(after);
          ++n;
        }
      }
    } else if (c == '\\' && !noEscape &&
               (p[1] == '*' || p[1] == '?' || p[1] == '[' || p[1] == '\\')) {
      matched = x == p[1];
      if (matched && pathName && x == '\\') starPattern = nullptr;
      p += 2;
      ++n;
    } else if (isSeparator(c)) {
      matched = isSeparator(x);
      if (matched && pathName) starPattern = nullptr;
      ++p;
      ++n;
    } else {
      matched = ignoreCase ? foldCase[c] == foldCase[x] : c == x;
      ++p;
      ++n;
    }

    if (matched) continue;

    // Mismatch: let the last star take one more name character and try the
    // rest of the pattern again from there.
    if (starPattern == nullptr) return 1;
    const unsigned char* s = starName;
    if (starLiteral < 0) {
      const unsigned char y = *s;
      if (y == '\0' || (pathName && isSeparator(y))) return 1;
      ++s;
    } else {
      // Skip positions where the rest's leading literal cannot match.
      do {
        const unsigned char y = *s;
        if (y == '\0' || (pathName && isSeparator(y))) return 1;
        ++s;
      } while ((ignoreCase ? foldCase[*s] : *s) != starLiteral);
    }
    starName = s;
    p = starPattern;
    n = s;
  }
}

}  // namespace romid
