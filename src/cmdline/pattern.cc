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

#include "platform/ascii.h"

namespace romid {

namespace {

// One element of a pattern as the matcher reads it.
struct Element {
  enum class Kind : unsigned char {
    end,        // the end of the pattern
    star,       // "*"
    any,        // "?"
    set,        // "[": a set, which ends at its first "]" (or never closes)
    separator,  // "/" or a backslash that escapes nothing
    literal,    // any other character, or an escaped one
  };
  Kind kind;
  bool escaped = false;          // literal: written after a backslash, compared byte for byte
  unsigned char character = 0;   // literal, separator: the character
  // The element after this one; for a set, nullptr: its end is found by
  // matchBracket when it matches, or by setEnd.
  const unsigned char* next;
};

// Reads the element at p; the width count and the match read elements
// alike through this one reader.
[[gnu::always_inline]] inline Element readElement(const unsigned char* p, bool noEscape) {
  const unsigned char c = *p;
  switch (c) {
    case '\0':
      return {Element::Kind::end, false, 0, p};
    case '*':
      return {Element::Kind::star, false, 0, p + 1};
    case '?':
      return {Element::Kind::any, false, 0, p + 1};
    case '[':
      return {Element::Kind::set, false, 0, nullptr};
    case '\\':
      if (!noEscape && (p[1] == '*' || p[1] == '?' || p[1] == '[' || p[1] == '\\')) {
        return {Element::Kind::literal, true, p[1], p + 2};
      }
      return {Element::Kind::separator, false, c, p + 1};
    case '/':
      return {Element::Kind::separator, false, c, p + 1};
    default:
      return {Element::Kind::literal, false, c, p + 1};
  }
}

// The byte a name character must have (after folding) for the element at p
// to match it, when that element is a plain character; -1 when it is not
// (wildcard, set, backslash or separator), in which case a restart must try
// every position.
inline int leadingLiteral(const unsigned char* p, bool ignoreCase) {
  const unsigned char c = *p;
  if (c == '?' || c == '[' || c == '\\' || c == '/') return -1;
  return ignoreCase ? foldCase[c] : c;
}

// Just after the set that starts at set (its "["): a set always ends at
// its first "]". nullptr when it never closes.
inline const unsigned char* setEnd(const unsigned char* set) {
  const char* close = std::strchr(reinterpret_cast<const char*>(set + 1), ']');
  return close != nullptr ? reinterpret_cast<const unsigned char*>(close) + 1 : nullptr;
}

// The number of one-character elements from p up to the next star or the
// end, with where they stop in stop; -1 when a set among them never
// closes, so that the match fails whatever the stars cover.
inline long fixedWidth(const unsigned char* p, bool noEscape, const unsigned char*& stop) {
  long fixed = 0;
  for (;;) {
    const Element element = readElement(p, noEscape);
    if (element.kind == Element::Kind::end || element.kind == Element::Kind::star) break;
    p = element.kind == Element::Kind::set ? setEnd(p) : element.next;
    if (p == nullptr) return -1;
    ++fixed;
  }
  stop = p;
  return fixed;
}

// The name position where the last star's fixed-width tail of fixed
// characters must start, so that the tail ends with the name; nullptr
// when no extent of the star does (the name is too short, or under
// pathName the star would span a separator).
inline const unsigned char* lastStarEnd(const unsigned char* n, std::size_t fixed, bool pathName) {
  const char* rest = reinterpret_cast<const char*>(n);
  std::size_t length;
  std::size_t clear = 0;  // characters before the first separator
  if (pathName) {
    clear = std::strcspn(rest, "/\\");
    length = rest[clear] == '\0' ? clear : clear + std::strlen(rest + clear);
  } else {
    length = std::strlen(rest);
  }
  if (length < fixed) return nullptr;
  if (pathName && length - fixed > clear) return nullptr;
  return n + (length - fixed);
}

// One forward pass over pattern and name with the most recent star as the
// restart point.
class Matcher {
 public:
  Matcher(const char* pattern, const char* name, int flags)
      : p_(reinterpret_cast<const unsigned char*>(pattern)),
        n_(reinterpret_cast<const unsigned char*>(name)),
        noEscape_((flags & matchNoEscape) != 0),
        pathName_((flags & matchPathName) != 0),
        ignoreCase_((flags & matchIgnoreCase) != 0) {}

  int run() {
    for (;;) {
      const Element element = readElement(p_, noEscape_);
      if (element.kind == Element::Kind::star) {
        const Outcome outcome = star();
        if (outcome != Outcome::goOn) return outcome == Outcome::matched ? 0 : 1;
        continue;
      }
      if (element.kind == Element::Kind::end && *n_ == '\0') return 0;
      if (matchOne(element)) continue;
      if (!restart()) return 1;
    }
  }

 private:
  enum class Outcome { matched, failed, goOn };

  // The run of stars at p_; the match goes on after it unless its extent
  // already decides the outcome.
  [[gnu::always_inline]] Outcome star() {
    do {
      ++p_;
    } while (*p_ == '*');
    const unsigned char d = *p_;
    if (d == '\0') {
      // A trailing star takes the rest of the name (under matchPathName
      // only when no separator follows; no restart can change that, as any
      // earlier star stays before the same separator).
      if (!pathName_) return Outcome::matched;
      return findSeparator(reinterpret_cast<const char*>(n_)) == nullptr ? Outcome::matched
                                                                          : Outcome::failed;
    }
    if (pathName_ && isPathSeparator(d)) {
      // The star covers exactly the characters up to the next name
      // separator, wherever in this stretch it started.
      const char* s = findSeparator(reinterpret_cast<const char*>(n_));
      if (s == nullptr) return Outcome::failed;
      n_ = reinterpret_cast<const unsigned char*>(s);
      starPattern_ = nullptr;
      return Outcome::goOn;
    }
    const unsigned char* stop = nullptr;
    const long fixed = fixedWidth(p_, noEscape_, stop);
    if (fixed < 0) return Outcome::failed;
    if (*stop == '\0') {
      // The last star: the rest has a fixed width and must end with the
      // name, so the star's extent is known at once.
      n_ = lastStarEnd(n_, static_cast<std::size_t>(fixed), pathName_);
      if (n_ == nullptr) return Outcome::failed;
      starPattern_ = nullptr;
      return Outcome::goOn;
    }
    starPattern_ = p_;
    starName_ = n_;
    starLiteral_ = leadingLiteral(p_, ignoreCase_);
    return Outcome::goOn;
  }

  // Matches element (not a star) against the next name character and
  // steps past both; false on a mismatch.
  [[gnu::always_inline]] bool matchOne(const Element& element) {
    const unsigned char x = *n_;
    const bool nameSeparator = pathName_ && isPathSeparator(x);
    bool matched = false;
    switch (element.kind) {
      case Element::Kind::end:
      case Element::Kind::star:
        return false;
      case Element::Kind::any:
        matched = x != '\0' && !nameSeparator;
        break;
      case Element::Kind::set: {
        if (x == '\0' || nameSeparator) return false;
        const char* after = matchBracket(reinterpret_cast<const char*>(p_ + 1),
                                         static_cast<signed char>(x), ignoreCase_);
        if (after == nullptr) return false;
        p_ = reinterpret_cast<const unsigned char*>(after);
        ++n_;
        return true;
      }
      case Element::Kind::separator:
        matched = isPathSeparator(x);
        // Past a matched separator no earlier star can cover more.
        if (matched && pathName_) starPattern_ = nullptr;
        break;
      case Element::Kind::literal:
        if (element.escaped) {
          matched = x == element.character;
          if (matched && pathName_ && x == '\\') starPattern_ = nullptr;
        } else {
          matched = ignoreCase_ ? foldCase[element.character] == foldCase[x]
                                : element.character == x;
        }
        break;
    }
    if (!matched) return false;
    p_ = element.next;
    ++n_;
    return true;
  }

  // After a mismatch: lets the last star take one more name character and
  // tries the rest of the pattern again from there; false when there is no
  // star to do it, or it would have to cover the end or a separator.
  [[gnu::always_inline]] bool restart() {
    if (starPattern_ == nullptr) return false;
    const unsigned char* s = starName_;
    if (starLiteral_ < 0) {
      const unsigned char y = *s;
      if (y == '\0' || (pathName_ && isPathSeparator(y))) return false;
      ++s;
    } else {
      // Skip positions where the rest's leading literal cannot match.
      do {
        const unsigned char y = *s;
        if (y == '\0' || (pathName_ && isPathSeparator(y))) return false;
        ++s;
      } while ((ignoreCase_ ? foldCase[*s] : *s) != starLiteral_);
    }
    starName_ = s;
    p_ = starPattern_;
    n_ = s;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* n_;
  const bool noEscape_;
  const bool pathName_;
  const bool ignoreCase_;
  // The restart point: the pattern just after the last run of stars, the
  // name position where that rest was last tried, and the rest's leading
  // literal (see leadingLiteral).
  const unsigned char* starPattern_ = nullptr;
  const unsigned char* starName_ = nullptr;
  int starLiteral_ = -1;
};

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
  return Matcher(pattern, name, flags).run();
}

}  // namespace romid
