#include "cmdline/wildcard.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cmdline/pattern.h"

namespace romid {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isWildcard(char c) { return c == '*' || c == '?' || c == '['; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "..." followed by the end of the text or by a separator.
bool startsWithToken(const char* text) {
  return text[0] == '.' && text[1] == '.' && text[2] == '.' &&
         (text[3] == '\0' || isSeparator(text[3]));
}

bool isDotName(const std::string& name) { return name == "." || name == ".."; }

// The switches every component starts with.
struct CaseSwitches {
  bool foldShortNames;
  bool ignoreCase;
};

// An upper-case letter in a component stops folding names to lower case and,
// with long names, makes the comparison mind case.
void applyUpperCaseRule(const ExpansionState& state, char c, CaseSwitches& switches) {
  if (state.preserveCase || c < 'A' || c > 'Z') return;
  switches.foldShortNames = false;
  if (state.useLongNames) switches.ignoreCase = false;
}

// The listing buffer for the current level; the walk takes one per level and
// gives it back on the way out, so buffers are reused across directories.
class ListingLease {
 public:
  explicit ListingLease(ExpansionState& state) : state_(state) {
    if (state.listings.size() <= state.depth) state.listings.emplace_back();
    entries_ = &state.listings[state.depth];
    entries_->clear();
    ++state.depth;
  }
  ~ListingLease() { --state_.depth; }
  std::vector<DirectoryEntry>& entries() { return *entries_; }

 private:
  ExpansionState& state_;
  std::vector<DirectoryEntry>* entries_;
};

// The name the walk uses for an entry: the long name, or the short one when
// long names are off and the platform gives it.
const std::string& nameInUse(const ExpansionState& state, const DirectoryEntry& entry) {
  if (state.useLongNames || entry.shortName.empty()) return entry.name;
  return entry.shortName;
}

// name, turned to lower case when folding is on and it is its own short
// form; the folded copy lives in state.foldedName.
const std::string& foldedIfShort(ExpansionState& state, const DirectoryEntry& entry,
                                 const std::string& name, bool foldShortNames) {
  if (!foldShortNames || name.empty()) return name;
  std::optional<std::string> shortForm = shortFormOf(name, entry.shortName, state.useLongNames,
                                                     state.fileSystem.hasShortNames());
  if (!shortForm || *shortForm != name) return name;
  state.foldedName.assign(name);
  for (char& c : state.foldedName) c = lowerAscii(c);
  return state.foldedName;
}

}  // namespace

std::size_t ExpansionState::NameHash::operator()(std::size_t index) const {
  const std::string& name = state->collected[index];
  std::size_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : name) {
    hash ^= static_cast<unsigned char>(state->foldNames ? lowerAscii(c) : c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool ExpansionState::NameEqual::operator()(std::size_t a, std::size_t b) const {
  const std::string& left = state->collected[a];
  const std::string& right = state->collected[b];
  if (left.size() != right.size()) return false;
  if (!state->foldNames) return left == right;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (lowerAscii(left[i]) != lowerAscii(right[i])) return false;
  }
  return true;
}

ExpansionState::ExpansionState(FileSystem& fileSystem)
    : fileSystem(fileSystem),
      // Names that differ only in case are one file only where the platform
      // ignores case; on a platform that minds case (POSIX) B.ngp and b.ngp
      // are two files and both are kept.
      foldNames(fileSystem.namesIgnoreCase()),
      seen(16, NameHash{this}, NameEqual{this}) {
  workPath[0] = '\0';
}

bool decidePreserveCase(const Environment& environment) {
  std::optional<std::string> value = environment.lookup("FNCASE");
  return value && !value->empty() && ((*value)[0] == 'y' || (*value)[0] == 'Y');
}

bool decideLongNames(const char* word, ExpansionContext& context) {
  std::optional<std::string> value = context.environment.lookup("LFN");
  if (value && !value->empty() && ((*value)[0] == 'n' || (*value)[0] == 'N')) return false;
  // The file system finds the volume from the word: its drive prefix, a
  // share for two leading backslashes, else the current drive.
  std::optional<bool> answer = context.fileSystem.volumeSupportsLongNames(word);
  if (answer) {
    context.lastLongNameSetting = *answer;
    return *answer;
  }
  return context.lastLongNameSetting.value_or(true);
}

std::optional<std::string> shortFormOf(const std::string& name, const std::string& shortName,
                                       bool useLongNames, bool platformHasShortNames) {
  // POSIX keeps no short forms: no name is its own short form there, so
  // nothing found on disk is turned to lower case (a folded name would name
  // no file on a disk that minds case).
  if (!platformHasShortNames) return std::nullopt;
  if (useLongNames && !shortName.empty()) return shortName;
  std::string upper = name.substr(0, 12);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

WalkResult collectName(ExpansionState& state, const char* path, std::size_t length) {
  try {
    // The candidate goes to the end of collected first, so the set can
    // test it by index; it leaves again when an equal name is there.
    state.collected.emplace_back(path, length);
    std::size_t index = state.collected.size() - 1;
    bool added;
    try {
      added = state.seen.insert(index).second;
    } catch (...) {
      state.collected.pop_back();
      throw;
    }
    if (!added) state.collected.pop_back();
    return WalkResult::done;
  } catch (const std::bad_alloc&) {
    return WalkResult::outOfMemory;
  }
}

WalkResult walkPattern(ExpansionState& state, const char* rest, std::size_t position,
                       bool foldShortNames, bool ignoreCase) {
  // A listing the descent took of this very directory serves only the call
  // it was made for.
  const std::vector<DirectoryEntry>* known = state.knownListing;
  std::size_t knownPosition = state.knownPosition;
  state.knownListing = nullptr;

  // The recursion token at the start.
  if (startsWithToken(rest)) {
    if (rest[3] == '\0') return descendDirectories(state, "", position, true);
    state.currentSeparator = rest[3];
    return descendDirectories(state, rest + 4, position, true);
  }

  // The literal beginning, copied until a wildcard or a token component.
  CaseSwitches switches{foldShortNames, ignoreCase};
  const bool fresh = !state.preserveCase;
  std::size_t out = position;
  std::size_t componentPosition = position;  // just after the last separator copied
  const char* component = rest;
  const char* in = rest;
  for (;;) {
    char c = *in;
    if (c == '\0') {
      // A literal word: it is a result when it exists.
      if (state.fileSystem.pathExists(std::string(state.workPath, out))) {
        return collectName(state, state.workPath, out);
      }
      return WalkResult::done;
    }
    if (isWildcard(c)) break;
    if (out + 1 >= workPathSize) return WalkResult::done;  // would not fit: skipped
    state.workPath[out++] = c;
    ++in;
    if (isSeparator(c) || c == ':') {
      componentPosition = out;
      component = in;
      switches = CaseSwitches{fresh, fresh};
      if (startsWithToken(in)) {
        if (c != ':') state.currentSeparator = c;
        break;
      }
    } else {
      applyUpperCaseRule(state, c, switches);
    }
  }
  out = componentPosition;
  state.workPath[out] = '\0';

  // Inside a directory the walk found itself, the directory must still be
  // there. A directory the descent has just listed needs no second look.
  const bool useKnown = known != nullptr && knownPosition == out;
  if (state.nesting > 0 && !useKnown) {
    if (out == 0 || !state.fileSystem.pathExists(std::string(state.workPath, out - 1))) {
      return WalkResult::done;
    }
  }

  // The component, to the next separator or the end.
  const char* end = component;
  while (*end != '\0' && !isSeparator(*end)) {
    applyUpperCaseRule(state, *end, switches);
    ++end;
  }
  const char* after = nullptr;  // what follows the component's separator
  if (*end != '\0') {
    state.currentSeparator = *end;
    after = end + 1;
  }

  if (end - component == 3 && std::strncmp(component, "...", 3) == 0) {
    WalkResult result = descendDirectories(state, after ? after : "", out, true);
    return result == WalkResult::outOfMemory ? result : WalkResult::done;
  }

  // The pattern must end where the component does.
  std::string patternCopy;
  const char* pattern = component;
  if (after) {
    patternCopy.assign(component, end);
    pattern = patternCopy.c_str();
  }
  const int flags = matchNoEscape | matchPathName | (switches.ignoreCase ? matchIgnoreCase : 0);

  ListingLease lease(state);
  const std::vector<DirectoryEntry>* entries = known;
  if (!useKnown) {
    state.fileSystem.listDirectory(std::string(state.workPath, out), ListSelection::allButHidden,
                                   lease.entries());
    entries = &lease.entries();
  }
  for (const DirectoryEntry& entry : *entries) {
    if (!admits(ListSelection::allButHidden, entry)) continue;
    if (entry.isDirectory && isDotName(entry.name)) continue;
    const std::string& name =
        foldedIfShort(state, entry, nameInUse(state, entry), switches.foldShortNames);
    if (matchPattern(pattern, name.c_str(), flags) != 0) continue;
    std::size_t length = name.size();
    if (out + length + (after ? 1 : 0) >= workPathSize) continue;  // would not fit: skipped
    std::memcpy(state.workPath + out, name.data(), length);
    if (after) {
      state.workPath[out + length] = *end;
      state.workPath[out + length + 1] = '\0';
      ++state.nesting;
      WalkResult result = walkPattern(state, after, out + length + 1, fresh, fresh);
      --state.nesting;
      if (result == WalkResult::outOfMemory) return result;
    } else {
      state.workPath[out + length] = '\0';
      if (collectName(state, state.workPath, out + length) == WalkResult::outOfMemory) {
        return WalkResult::outOfMemory;
      }
    }
  }
  return WalkResult::done;
}

WalkResult descendDirectories(ExpansionState& state, const char* rest, std::size_t position,
                              bool includeStart) {
  const bool fresh = !state.preserveCase;
  // One listing with every entry serves both the match in this directory
  // (all but hidden) and the descent (directories).
  ListingLease lease(state);
  std::vector<DirectoryEntry>& entries = lease.entries();
  state.fileSystem.listDirectory(std::string(state.workPath, position), ListSelection::everything,
                                 entries);

  if (includeStart) {
    if (*rest != '\0') {
      state.knownListing = &entries;
      state.knownPosition = position;
      WalkResult result = walkPattern(state, rest, position, fresh, fresh);
      state.knownListing = nullptr;
      if (result == WalkResult::outOfMemory) return result;
    } else {
      // The starting directory itself, without its trailing separator
      // unless that separator is what makes it a root or a drive: "/",
      // "c:/" and "c:" keep theirs (without, they would name another
      // directory, or a file).
      std::size_t length = position;
      if (position > 0) {
        const char last = state.workPath[position - 1];
        const bool drive = position == 3 && state.workPath[1] == ':';
        if (last != ':' && position != 1 && !drive) length = position - 1;
      }
      std::string start = position == 0 ? std::string(".") : std::string(state.workPath, length);
      if (state.fileSystem.pathExists(start)) {
        if (collectName(state, start.data(), start.size()) == WalkResult::outOfMemory) {
          return WalkResult::outOfMemory;
        }
      }
    }
  }

  for (const DirectoryEntry& entry : entries) {
    if (!admits(ListSelection::directories, entry) || !entry.isDirectory) continue;
    if (isDotName(entry.name)) continue;
    const std::string& name = foldedIfShort(state, entry, nameInUse(state, entry), fresh);
    std::size_t length = name.size();
    if (position + length + 1 >= workPathSize) continue;  // would not fit: skipped
    std::memcpy(state.workPath + position, name.data(), length);
    std::size_t inside = position + length + 1;
    state.workPath[inside - 1] = state.currentSeparator;
    state.workPath[inside] = '\0';
    ++state.nesting;
    WalkResult result;
    if (*rest != '\0') {
      // Matching inside the directory and descending below it share the
      // directory's one listing.
      result = descendDirectories(state, rest, inside, true);
    } else {
      result = collectName(state, state.workPath, inside - 1);
      if (result == WalkResult::done) result = descendDirectories(state, rest, inside, false);
    }
    --state.nesting;
    if (result == WalkResult::outOfMemory) return result;
  }
  return WalkResult::done;
}

std::optional<std::vector<std::string>> expandWildcards(const char* word,
                                                        ExpansionContext& context) {
  try {
    ExpansionState state(context.fileSystem);
    state.useLongNames = decideLongNames(word, context);
    state.preserveCase = decidePreserveCase(context.environment);
    const bool fresh = !state.preserveCase;
    if (walkPattern(state, word, 0, fresh, fresh) == WalkResult::outOfMemory) return std::nullopt;
    if (state.collected.empty()) {
      if (collectName(state, word, std::strlen(word)) == WalkResult::outOfMemory) {
        return std::nullopt;
      }
    }
    // std::string compares as unsigned bytes; a prefix sorts first.
    std::vector<std::string> names = std::move(state.collected);
    std::sort(names.begin(), names.end());
    return names;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace romid
