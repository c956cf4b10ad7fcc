#include "cmdline/wildcard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "cmdline/pattern.h"
#include "parallel/ordered_tree.h"
#include "platform/ascii.h"
#include "platform/native_io.h"

namespace romid {

namespace {

bool isWildcard(char c) { return c == '*' || c == '?' || c == '['; }

// "..." followed by the end of the text or by a separator.
bool startsWithToken(const char* text) {
  return text[0] == '.' && text[1] == '.' && text[2] == '.' &&
         (text[3] == '\0' || isPathSeparator(text[3]));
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
  if (state.preserveCase || !isUpperAscii(c)) return;
  switches.foldShortNames = false;
  if (state.useLongNames) switches.ignoreCase = false;
}

// How the walk names what it finds.
struct Naming {
  bool useLongNames;
  bool hasShortNames;  // the platform keeps 8.3 short forms
};

// The name the walk puts in a path for entry: the long name, or the short
// one when long names are off and the platform gives it; turned to lower
// case when fold is on and it is its own short form (the lower-case copy
// goes to scratch).
const std::string& nameForPath(const DirectoryEntry& entry, const Naming& naming, bool fold,
                               std::string& scratch) {
  const std::string& name =
      naming.useLongNames || entry.shortName.empty() ? entry.name : entry.shortName;
  if (!fold || name.empty()) return name;
  std::optional<std::string> shortForm =
      shortFormOf(name, entry.shortName, naming.useLongNames, naming.hasShortNames);
  if (!shortForm || *shortForm != name) return name;
  scratch.assign(name);
  for (char& c : scratch) c = lowerAscii(c);
  return scratch;
}

// Whether the descent goes into entry.
bool descendsInto(const DirectoryEntry& entry) {
  return admits(ListSelection::directories, entry) && entry.isDirectory && !isDotName(entry.name);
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
  for (char& c : upper) c = upperAscii(c);
  return upper;
}

void collectName(ExpansionState& state, const char* path, std::size_t length) {
  collectName(state, std::string(path, length));
}

void collectName(ExpansionState& state, std::string&& name) {
  // The candidate goes to the end of collected first, so the set can test
  // it by index; it leaves again when an equal name is there.
  state.collected.push_back(std::move(name));
  std::size_t index = state.collected.size() - 1;
  bool added;
  try {
    added = state.seen.insert(index).second;
  } catch (...) {
    state.collected.pop_back();
    throw;
  }
  if (!added) state.collected.pop_back();
}

namespace {

// One step of the walk still to be taken. The walk keeps its steps on a
// stack of its own on the heap, so neither a deep tree nor a long word
// deepens the program's stack; steps run in the order a depth-first
// recursion would run them, so names are collected, directories listed and
// the separator in use changed in exactly that order.
struct Step {
  enum class Kind : unsigned char {
    match,        // match rest against what lies at position
    descend,      // list the directory at position, then go below it
    entries,      // go on through a listing, matching one component
    directories,  // go on through a listing's directories, for a descent
  };
  Kind kind = Kind::match;
  bool nested = false;        // inside a directory the walk found itself
  bool includeStart = false;  // descend: the starting directory counts too
  bool foldShortNames = false;  // entries: the component's folding switch
  bool ownsListing = false;   // the listing is this step's, to give back when it ends
  char separator = '\0';      // entries: the separator that ends the component
  int flags = 0;              // entries: the matcher's flags
  // match, descend, directories: what is left of the word; entries: what
  // follows the component's separator, nullptr when the component ends it.
  const char* rest = "";
  const char* component = nullptr;  // entries: the component, when it ends the word
  std::string pattern;              // entries: a copy of the component, when rest follows
  std::size_t position = 0;         // where paths continue in workPath
  // match: a listing of the directory at position that the descent has just
  // taken, so it is not listed twice; entries, directories: the listing
  // gone through.
  const std::vector<DirectoryEntry>* listing = nullptr;
  std::size_t next = 0;  // entries, directories: the next entry to look at
  // descend: where the walk found the directory, when it did (checked
  // when it is listed); directories: the listed directory's identity.
  bool found = false;
  DirectoryOrigin origin;
  FileIdentity identity;
};

// After a "..." token: the rest of the word with the token and any "..."
// components that directly follow it skipped, since a run of them reaches
// exactly the directories one does; separator becomes the one after the
// last token of the run.
const char* skipTokenRun(const char* rest, char& separator) {
  while (startsWithToken(rest)) {
    if (rest[3] == '\0') return rest + 3;
    separator = rest[3];
    rest += 4;
  }
  return rest;
}

struct DescentScratch;
// A directory of a descent on several threads.
struct DescentItem {
  std::string path;  // as the descent names it: ending in the separator, "" the current one
  bool nested = true;  // inside a directory the walk found (the start may not be)
  bool named = false;  // collected by its own name on entering it
  std::vector<std::string> names;  // what entering it collects, in order
  bool found = false;  // found by the descent (not the start), at origin
  DirectoryOrigin origin;
};

// The directories the descent goes into from the directory at dirPath
// (whose identity is given), listed in entries, as it names them: the
// name, then separator. Paths that would not fit workPath are left out, as
// the descent skips them. Safe to call on several threads at once.
void descentChildren(const Naming& naming, bool fold, const std::string& dirPath,
                     const FileIdentity& identity, const std::vector<DirectoryEntry>& entries,
                     char separator, bool named, std::vector<DescentItem>& children) {
  std::string scratch;
  for (const DirectoryEntry& entry : entries) {
    if (!descendsInto(entry)) continue;
    const std::string& name = nameForPath(entry, naming, fold, scratch);
    if (dirPath.size() + name.size() + 1 >= workPathSize) continue;  // would not fit: skipped
    DescentItem& child = children.emplace_back();
    child.path.reserve(dirPath.size() + name.size() + 1);
    child.path.append(dirPath).append(name).push_back(separator);
    child.named = named;
    child.found = true;
    child.origin = DirectoryOrigin{identity, entry.serial};
  }
}

using DescentExpansion = OrderedTreeExpansion<DescentItem, DescentScratch>;

// Directories a descent on several threads has made and not yet handed to
// the walk, at most: a bound on the memory it holds however large the tree.
constexpr std::size_t descentItemsHeld = std::size_t{1} << 16;

class Walker {
 public:
  // threads: how many may list directories for a descent
  // (OrderedTreeExpansion); startAt: how many directories the walk's
  // descents must meet before the other threads start.
  Walker(ExpansionState& state, unsigned threads, std::size_t startAt)
      : state_(state),
        fresh_(!state.preserveCase),
        naming_{state.useLongNames, state.fileSystem.hasShortNames()},
        threads_(threads),
        startAt_(startAt) {}

  // Walks word, building paths in workPath from its start, and collects what
  // it matches.
  void run(const char* word) {
    pushMatch(word, 0, false, nullptr);
    drain();
  }

  // What matching rest against the directory at path (which ends in
  // separator; entries lists it) collects, in order and with nothing
  // left out for being collected before, appended to names. Safe on any
  // thread, as a walk of its own.
  void matchInto(const char* rest, const std::string& path, char separator, bool nested,
                 const std::vector<DirectoryEntry>& entries, std::vector<std::string>& names) {
    std::memcpy(state_.workPath, path.data(), path.size());
    state_.workPath[path.size()] = '\0';
    state_.currentSeparator = separator;
    state_.depth = 0;
    steps_.clear();
    sink_ = &names;
    pushMatch(rest, path.size(), nested, &entries);
    drain();
    sink_ = nullptr;
  }

 private:
  // Takes the steps on the stack until none is left.
  void drain() {
    while (!steps_.empty()) {
      const Step& top = steps_.back();
      if (top.kind == Step::Kind::entries) {
        nextEntry();
      } else if (top.kind == Step::Kind::directories) {
        nextDirectory();
      } else {
        // A match or a descent to start: its fields are taken before it
        // leaves the stack, and it may push steps of its own.
        const Step::Kind kind = top.kind;
        const char* rest = top.rest;
        const std::size_t position = top.position;
        const bool nested = top.nested;
        const bool includeStart = top.includeStart;
        const std::vector<DirectoryEntry>* known = top.listing;
        const std::optional<DirectoryOrigin> origin =
            top.found ? std::optional<DirectoryOrigin>(top.origin) : std::nullopt;
        steps_.pop_back();
        if (kind == Step::Kind::match) {
          match(rest, position, nested, known);
        } else {
          descend(rest, position, includeStart, nested, origin ? &*origin : nullptr);
        }
      }
    }
  }

  // Collects a name: into the walk's own results, or into sink_ while
  // matching for a descent on several threads.
  void collect(const char* path, std::size_t length) {
    if (sink_ != nullptr) {
      sink_->emplace_back(path, length);
    } else {
      collectName(state_, path, length);
    }
  }

  Step& push(Step::Kind kind, const char* rest, std::size_t position, bool nested) {
    Step& step = steps_.emplace_back();
    step.kind = kind;
    step.rest = rest;
    step.position = position;
    step.nested = nested;
    return step;
  }

  void pushMatch(const char* rest, std::size_t position, bool nested,
                 const std::vector<DirectoryEntry>* known) {
    push(Step::Kind::match, rest, position, nested).listing = known;
  }

  // origin: where the walk found the directory, if it did.
  void pushDescend(const char* rest, std::size_t position, bool includeStart, bool nested,
                   const DirectoryOrigin* origin = nullptr) {
    Step& step = push(Step::Kind::descend, rest, position, nested);
    step.includeStart = includeStart;
    if (origin != nullptr) {
      step.found = true;
      step.origin = *origin;
    }
  }

  // The listing buffer of the next level; levels give theirs back in the
  // opposite order, so buffers are reused from directory to directory.
  std::vector<DirectoryEntry>& takeListing() {
    if (state_.listings.size() <= state_.depth) state_.listings.emplace_back();
    std::vector<DirectoryEntry>& entries = state_.listings[state_.depth++];
    entries.clear();
    return entries;
  }

  void finishTop() {
    if (steps_.back().ownsListing) --state_.depth;
    steps_.pop_back();
  }

  // Matches rest against what lies at position in workPath: copies its
  // literal beginning, then takes the first component with a wildcard (or a
  // "..." token) as the next step. known, when given, lists the directory
  // at position.
  void match(const char* rest, std::size_t position, bool nested,
             const std::vector<DirectoryEntry>* known) {
    ExpansionState& state = state_;
    // The recursion token at the start.
    if (startsWithToken(rest)) {
      pushDescend(skipTokenRun(rest, state.currentSeparator), position, true, nested);
      return;
    }
    const LiteralBeginning literal = copyLiteralBeginning(rest, position);
    if (literal.end == LiteralBeginning::End::tooLong) return;
    if (literal.end == LiteralBeginning::End::word) {
      // A literal word: it is a result when it exists.
      if (state.fileSystem.pathExists(std::string(state.workPath, literal.out))) {
        collect(state.workPath, literal.out);
      }
      return;
    }
    const std::size_t out = literal.out;
    state.workPath[out] = '\0';

    // Inside a directory the walk found itself, the directory must still be
    // there. A directory the descent has just listed needs no second look.
    const bool useKnown = known != nullptr && position == out;
    if (nested && !useKnown) {
      if (out == 0 || !state.fileSystem.pathExists(std::string(state.workPath, out - 1))) {
        return;
      }
    }
    matchComponent(literal.component, out, literal.switches, nested, useKnown ? known : nullptr);
  }

  // Where the literal beginning of a tail ends.
  struct LiteralBeginning {
    enum class End {
      word,       // at the end of the word: out is its length in workPath
      component,  // at the component that searches: out is where it goes in workPath
      tooLong,    // it would not fit workPath
    };
    End end;
    std::size_t out;
    const char* component;  // the searching component
    CaseSwitches switches;  // the case switches its literal part has left
  };

  // Copies rest into workPath from position on, up to the component with
  // the first wildcard or the first token component.
  LiteralBeginning copyLiteralBeginning(const char* rest, std::size_t position) {
    ExpansionState& state = state_;
    CaseSwitches switches{fresh_, fresh_};
    std::size_t out = position;
    std::size_t componentPosition = position;  // just after the last separator copied
    const char* component = rest;
    const char* in = rest;
    for (;;) {
      char c = *in;
      if (c == '\0') return {LiteralBeginning::End::word, out, nullptr, switches};
      if (isWildcard(c)) break;
      if (out + 1 >= workPathSize) {
        return {LiteralBeginning::End::tooLong, out, nullptr, switches};  // skipped
      }
      state.workPath[out++] = c;
      ++in;
      if (isPathSeparator(c) || c == ':') {
        componentPosition = out;
        component = in;
        switches = CaseSwitches{fresh_, fresh_};
        if (startsWithToken(in)) {
          if (c != ':') state.currentSeparator = c;
          break;
        }
      } else {
        applyUpperCaseRule(state, c, switches);
      }
    }
    return {LiteralBeginning::End::component, componentPosition, component, switches};
  }

  // Takes the component at component (its literal part's switches given),
  // which goes to out in workPath, as the next step: a descent for a token,
  // else a match against every entry of the directory there (known, when
  // given, lists it).
  void matchComponent(const char* component, std::size_t out, CaseSwitches switches, bool nested,
                      const std::vector<DirectoryEntry>* known) {
    ExpansionState& state = state_;
    // The component, to the next separator or the end.
    const char* end = component;
    while (*end != '\0' && !isPathSeparator(*end)) {
      applyUpperCaseRule(state, *end, switches);
      ++end;
    }
    const char* after = nullptr;  // what follows the component's separator
    if (*end != '\0') {
      state.currentSeparator = *end;
      after = end + 1;
    }

    if (end - component == 3 && std::strncmp(component, "...", 3) == 0) {
      pushDescend(skipTokenRun(after ? after : "", state.currentSeparator), out, true, nested);
      return;
    }

    Step& step = push(Step::Kind::entries, after, out, nested);
    step.foldShortNames = switches.foldShortNames;
    step.flags = matchNoEscape | matchPathName | (switches.ignoreCase ? matchIgnoreCase : 0);
    if (after) {
      // The pattern must end where the component does.
      step.separator = *end;
      step.pattern.assign(component, end);
    } else {
      step.component = component;
    }
    if (known) {
      step.listing = known;
    } else {
      std::vector<DirectoryEntry>& entries = takeListing();
      step.ownsListing = true;
      step.listing = &entries;
      state.fileSystem.listDirectory(std::string(state.workPath, out), ListSelection::allButHidden,
                                     entries);
    }
  }

  // Goes on through the entries step on top: collects the next names that
  // match its component, up to the first one that leads further in, whose
  // match then becomes the next step.
  void nextEntry() {
    ExpansionState& state = state_;
    Step& step = steps_.back();
    const char* pattern = step.rest ? step.pattern.c_str() : step.component;
    const std::vector<DirectoryEntry>& entries = *step.listing;
    while (step.next < entries.size()) {
      const DirectoryEntry& entry = entries[step.next++];
      if (!admits(ListSelection::allButHidden, entry)) continue;
      if (entry.isDirectory && isDotName(entry.name)) continue;
      const std::string& name = nameForPath(entry, naming_, step.foldShortNames, state.foldedName);
      if (matchPattern(pattern, name.c_str(), step.flags) != 0) continue;
      const std::size_t out = step.position;
      const std::size_t length = name.size();
      if (out + length + (step.rest ? 1 : 0) >= workPathSize) continue;  // would not fit: skipped
      std::memcpy(state.workPath + out, name.data(), length);
      if (step.rest) {
        state.workPath[out + length] = step.separator;
        state.workPath[out + length + 1] = '\0';
        pushMatch(step.rest, out + length + 1, true, nullptr);
        return;
      }
      state.workPath[out + length] = '\0';
      collect(state.workPath, out + length);
    }
    finishTop();
  }

  // The descent for a "..." token: workPath up to position names the
  // starting directory ("" the current one) and rest is what follows the
  // token; with includeStart the starting directory itself counts too.
  // Every directory below that is neither hidden, system nor a link is
  // handled before the ones inside it.
  void descend(const char* rest, std::size_t position, bool includeStart, bool nested,
               const DirectoryOrigin* origin) {
    // On several threads when nothing can change the separator the descent
    // joins names with, that is when rest holds no separator (".../*.ngp");
    // other words are walked on this thread.
    if (includeStart && threads_ > 1 && std::strpbrk(rest, "/\\") == nullptr) {
      descendInParallel(rest, position, nested, origin);
      return;
    }
    ExpansionState& state = state_;
    // One listing with every entry serves both the match in this directory
    // (all but hidden) and the descent (directories).
    std::vector<DirectoryEntry>& entries = takeListing();
    {
      Step& step = push(Step::Kind::directories, rest, position, nested);
      step.ownsListing = true;
      step.listing = &entries;
    }
    // A directory the walk found must still be the one it found there.
    FileIdentity identity;
    state.fileSystem.listDirectoryWithin(std::string(state.workPath, position), origin,
                                         ListSelection::everything, entries, &identity);
    steps_.back().identity = identity;
    if (!includeStart) return;
    if (*rest != '\0') {
      pushMatch(rest, position, nested, &entries);
      return;
    }
    collectStart(position);
  }

  // The same descent, its directories listed and matched on several
  // threads and their names collected here in the order above.
  void descendInParallel(const char* rest, std::size_t position, bool nested,
                         const DirectoryOrigin* origin);

  // A descent with nothing after its token collects its starting directory
  // (workPath up to position) first.
  void collectStart(std::size_t position) {
    ExpansionState& state = state_;
    // The starting directory itself, without its trailing separator unless
    // that separator is what makes it a root or a drive: "/", "c:/" and
    // "c:" keep theirs (without, they would name another directory, or a
    // file).
    std::size_t length = position;
    if (position > 0) {
      const char last = state.workPath[position - 1];
      const bool drive = position == 3 && state.workPath[1] == ':';
      if (last != ':' && position != 1 && !drive) length = position - 1;
    }
    std::string start = position == 0 ? std::string(".") : std::string(state.workPath, length);
    if (state.fileSystem.pathExists(start)) collect(start.data(), start.size());
  }

  // Goes on through the directories step on top, up to the next directory
  // to go into, whose descent then becomes the next step.
  void nextDirectory() {
    ExpansionState& state = state_;
    Step& step = steps_.back();
    const std::vector<DirectoryEntry>& entries = *step.listing;
    while (step.next < entries.size()) {
      const DirectoryEntry& entry = entries[step.next++];
      if (!descendsInto(entry)) continue;
      const std::string& name = nameForPath(entry, naming_, fresh_, state.foldedName);
      const std::size_t length = name.size();
      if (step.position + length + 1 >= workPathSize) continue;  // would not fit: skipped
      std::memcpy(state.workPath + step.position, name.data(), length);
      const std::size_t inside = step.position + length + 1;
      state.workPath[inside - 1] = state.currentSeparator;
      state.workPath[inside] = '\0';
      const char* rest = step.rest;
      const DirectoryOrigin origin{step.identity, entry.serial};
      if (*rest != '\0') {
        // Matching inside the directory and descending below it share the
        // directory's one listing.
        pushDescend(rest, inside, true, true, &origin);
        return;
      }
      collect(state.workPath, inside - 1);
      pushDescend(rest, inside, false, true, &origin);
      return;
    }
    finishTop();
  }

  ExpansionState& state_;
  const bool fresh_;  // the switches every component starts with
  const Naming naming_;
  const unsigned threads_;
  const std::size_t startAt_;
  std::vector<Step> steps_;
  std::vector<std::string>* sink_ = nullptr;  // see collect
  std::unique_ptr<DescentExpansion> descents_;  // made at the first descent on several threads
};

// A thread's own working storage for a descent: a walk of its own for the
// matching, made on the first directory it takes.
struct DescentScratch {
  std::unique_ptr<ExpansionState> state;
  std::unique_ptr<Walker> walker;
  std::vector<DirectoryEntry> entries;
};

void Walker::descendInParallel(const char* rest, std::size_t position, bool nested,
                               const DirectoryOrigin* origin) {
  ExpansionState& state = state_;
  const char separator = state.currentSeparator;
  if (!descents_) {
    // Each worker opens and closes directories in a descriptor table of its
    // own, where the host allows: threads sharing one contend for its lock.
    descents_ = std::make_unique<DescentExpansion>(threads_, startAt_, descentItemsHeld,
                                                   [] { useOwnDescriptorTable(); });
  }
  bool atStart = true;
  const std::thread::id caller = std::this_thread::get_id();
  descents_->run(
      DescentItem{std::string(state.workPath, position), nested, false, {}, origin != nullptr,
                  origin != nullptr ? *origin : DirectoryOrigin{}},
      // On any thread: reads only what no thread changes during the descent.
      [this, rest, separator, caller](DescentItem& item, std::vector<DescentItem>& children,
                                      DescentScratch& scratch) {
        item.names.clear();
        scratch.entries.clear();
        FileIdentity identity;
        const Listing listing = state_.fileSystem.listDirectoryWithin(
            item.path, item.found ? &item.origin : nullptr, ListSelection::everything,
            scratch.entries, &identity);
        // A worker short of descriptors hands the directory back to the
        // calling thread, which lists it in its turn (its own descriptor
        // table may have room where the worker's copy has none).
        if (listing == Listing::refused && std::this_thread::get_id() != caller)
          throw std::bad_alloc();
        if (*rest != '\0') {
          if (!scratch.walker) {
            scratch.state = std::make_unique<ExpansionState>(state_.fileSystem);
            scratch.state->useLongNames = state_.useLongNames;
            scratch.state->preserveCase = state_.preserveCase;
            scratch.walker = std::make_unique<Walker>(*scratch.state, 1, startAt_);
          }
          scratch.walker->matchInto(rest, item.path, separator, item.nested, scratch.entries,
                                    item.names);
        } else if (item.named) {
          item.names.emplace_back(item.path, 0, item.path.size() - 1);
        }
        descentChildren(naming_, fresh_, item.path, identity, scratch.entries, separator,
                        *rest == '\0', children);
      },
      [this, rest, position, &atStart](DescentItem& item) {
        if (atStart && *rest == '\0') collectStart(position);
        atStart = false;
        for (std::string& name : item.names) collectName(state_, std::move(name));
      });
}

}  // namespace

std::optional<std::vector<std::string>> expandWildcards(const char* word,
                                                        ExpansionContext& context) {
  try {
    ExpansionState state(context.fileSystem);
    state.useLongNames = decideLongNames(word, context);
    state.preserveCase = decidePreserveCase(context.environment);
    Walker(state, context.threads, context.threadsFrom).run(word);
    if (state.collected.empty()) collectName(state, word, std::strlen(word));
    // std::string compares as unsigned bytes; a prefix sorts first.
    std::vector<std::string> names = std::move(state.collected);
    std::sort(names.begin(), names.end());
    return names;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace romid
