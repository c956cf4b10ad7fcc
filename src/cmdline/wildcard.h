// Wildcard expansion of one command-line word against the file system.
//
// A word is a path; any component may hold "*", "?" or "[" (matched by
// matchPattern with matchNoEscape and matchPathName), and a component that
// is exactly "..." stands for a directory and every directory below it (a
// run of such components reaches the same directories, and acts as one).
// "/" and "\\" end a component everywhere; ":" ends one only in the literal
// beginning of the word, so a drive prefix stays in front. The backslash is
// never an escape.
//
// Case: unless FNCASE begins with y or Y, a component without upper-case
// letters is matched without regard to case, and a name found on disk that
// is its own upper-case short form is turned to lower case first; an
// upper-case letter in a component stops the folding for that component
// and, when long names are in use, makes it mind case. LFN beginning with
// n or N turns long names off.
//
// The result is sorted by unsigned bytes; when nothing matches (or the word
// has no wildcard and names nothing) it is the word itself. Nothing is
// printed; unreadable or vanished directories contribute nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

// The number of directories a descent meets before it starts its other
// threads: starting them costs about what listing this many directories
// does.
inline constexpr std::size_t defaultThreadsFrom = 128;

// What the expansion works against; the long-name setting last established
// carries over from one expansion to the next.
struct ExpansionContext {
  FileSystem& fileSystem;
  const Environment& environment;
  std::optional<bool> lastLongNameSetting;
  // How many threads may list and match directories for a "..." descent
  // whose rest holds no separator (".../*.ngp"); 1 walks every directory
  // on the calling thread. More give the same names in the same order, and
  // list the same directories, each once (fileSystem's listDirectory and
  // pathExists must then be safe to call on several threads at once).
  unsigned threads = 1;
  // The other threads start only once a descent has met this many
  // directories, so a small tree costs no thread.
  std::size_t threadsFrom = defaultThreadsFrom;
};

// The sorted names that word matches, or the word alone when nothing
// matches; nullopt only when memory runs out (std::bad_alloc is caught).
std::optional<std::vector<std::string>> expandWildcards(const char* word,
                                                        ExpansionContext& context);

// The pieces of expandWildcards, open to tests. When memory runs out they
// throw std::bad_alloc, which expandWildcards catches.

// Bytes in workPath, its terminating NUL included: the longest path the walk
// builds is one byte less. A path that would not fit is skipped, never cut.
inline constexpr std::size_t workPathSize = 2000;

// The state of one expansion: made at the start of a call, dropped at its end.
struct ExpansionState {
  // Starts empty: currentSeparator "/", long names on, case not
  // preserved; names collected are compared the way fileSystem minds case.
  explicit ExpansionState(FileSystem& fileSystem);
  ExpansionState(const ExpansionState&) = delete;
  ExpansionState& operator=(const ExpansionState&) = delete;

  char workPath[workPathSize];
  std::vector<std::string> collected;  // in the order of collection
  bool useLongNames = true;
  bool preserveCase = false;
  char currentSeparator = '/';

  // What the walk needs beside the above.
  FileSystem& fileSystem;

  // Keys collectName tests for an equal name: indices into collected,
  // hashed and compared as the platform compares names.
  struct NameHash {
    const ExpansionState* state;
    std::size_t operator()(std::size_t index) const;
  };
  struct NameEqual {
    const ExpansionState* state;
    bool operator()(std::size_t a, std::size_t b) const;
  };
  bool foldNames;  // compare names without regard to ASCII case
  std::unordered_set<std::size_t, NameHash, NameEqual> seen;

  // One listing per level of the walk, reused from directory to directory.
  std::deque<std::vector<DirectoryEntry>> listings;
  std::size_t depth = 0;

  std::string foldedName;  // reused buffer for a name turned to lower case
};

// True when FNCASE is set and its value begins with y or Y.
bool decidePreserveCase(const Environment& environment);

// False when LFN begins with n or N; else what the file system says of the
// volume word names, recorded in context.lastLongNameSetting; when that query
// fails, the setting last recorded, or true when none was.
bool decideLongNames(const char* word, ExpansionContext& context);

// The 8.3 form of an entry's name as the walk sees it: when useLongNames,
// the platform's shortName; when long names are off or the platform gives
// none for the entry, name with a-z made A-Z, cut to 12 bytes. nullopt when
// the platform keeps no short forms at all, so no name equals one.
std::optional<std::string> shortFormOf(const std::string& name, const std::string& shortName,
                                       bool useLongNames, bool platformHasShortNames);

// Adds a copy of path (length bytes) to collected unless an equal name is
// there already (byte for byte, or without regard to ASCII case when the
// platform's names ignore case; the first one stays). Throws std::bad_alloc
// when no copy can be made, leaving collected as it was.
void collectName(ExpansionState& state, const char* path, std::size_t length);
// The same for a name the walk has made already, taken over rather than
// copied.
void collectName(ExpansionState& state, std::string&& name);

}  // namespace romid
