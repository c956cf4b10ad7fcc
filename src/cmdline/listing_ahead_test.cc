/*
 * Checks that a depth-first descent through ListingAhead sees the same names in the same order as
 * one with no workers, across several thread counts, start thresholds, limits on held entries and
 * both right and wrong predictions. For each case a one-thread descent gives the expected map, and
 * a second descent of the same in-memory tree must equal it. The recorded listings are then
 * compared with the paths asked for, so a directory listed twice fails too.
 */
#include "cmdline/listing_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/locked_file_system.h"
#include "support/memory_file_system.h"

namespace romid {
namespace {

using Names = std::vector<std::string>;

// Four directories in each of three levels, two files in each directory.
void buildTree(MemoryFileSystem& fs, const std::string& at = "", int level = 0) {
  for (int i = 0; i < 2; ++i) fs.addFile(at + "f" + std::to_string(i) + ".ngp");
  // Level 3 holds files only, so the tree has 1 + 4 + 16 + 64 = 85 directories, the root included.
  if (level == 3) return;
  for (int i = 0; i < 4; ++i) {
    const std::string dir = at + "d" + std::to_string(i);
    fs.addDirectory(dir);
    buildTree(fs, dir + "/", level + 1);
  }
}

Names namesOf(const std::vector<DirectoryEntry>& entries) {
  Names names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Leaves out "." and "..", which would lead the descent back into directories it has already met.
bool isSubdirectory(const DirectoryEntry& entry) {
  return entry.isDirectory && entry.name != "." && entry.name != "..";
}

// Goes through the tree depth first as the walk's descent does, asking for
// every listing through ahead; gives each path's listing.
std::map<std::string, Names> descend(ListingAhead& ahead) {
  std::map<std::string, Names> seen;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    const std::string path = stack.back();
    stack.pop_back();
    std::vector<DirectoryEntry> entries;
    ahead.list(path, entries, '/');
    seen[path] = namesOf(entries);
    // Pushed in reverse so that the first subdirectory is popped next, the order in which the
    // predictions list them.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (isSubdirectory(*entry)) stack.push_back(path + entry->name + "/");
    }
  }
  return seen;
}

TEST(ListingAhead, HandsOverWhatTheDescentWouldListItself) {
  struct Case {
    const char* why;
    unsigned threads;
    std::size_t startAt;
    std::size_t heldEntries;
    bool predictWrongly;
  };
  const Case cases[] = {
      {"one thread: nothing ahead", 1, 1, 1000, false},
      {"eight threads, from the start", 8, 1, 1000, false},
      {"two threads: the descent lists too", 2, 1, 1000, false},
      {"too few directories waiting: no thread starts", 8, 1000, 1000, false},
      {"room for one entry: workers wait for the descent", 8, 1, 1, false},
      {"wrong predictions cost listings, not results", 8, 1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryFileSystem memory;
    buildTree(memory);
    std::map<std::string, Names> expected;
    {
      // What the descent sees listing every directory itself.
      ListingAhead alone(memory, 1, {}, 1);
      expected = descend(alone);
    }
    // Drops the listings of the one-thread descent, so that the counts below cover only the second
    // one.
    memory.listed.clear();
    LockedFileSystem fs(memory);
    {
      // The block ends before memory.listed is read, because the destructor stops the workers that
      // may still be listing.
      ListingAhead ahead(
          fs, c.threads,
          [&c](const std::string& dirPath, const std::vector<DirectoryEntry>& entries,
               char separator, std::vector<std::string>& paths) {
            for (const DirectoryEntry& entry : entries) {
              if (!isSubdirectory(entry)) continue;
              // Must equal the path descend builds, such as "d1/d2/"; the wrong prediction gives
              // "d1/d2x/", which is never asked for.
              paths.push_back(dirPath + entry.name + (c.predictWrongly ? "x" : "") + separator);
            }
          },
          c.startAt, c.heldEntries);
      EXPECT_EQ(descend(ahead), expected);
      // A startAt of 1000 is out of reach for 85 directories.
      EXPECT_EQ(ahead.started(), c.threads > 1 && c.startAt == 1);
    }
    // Each directory asked for is listed once; a wrong prediction adds a
    // listing of a path that names nothing.
    std::sort(memory.listed.begin(), memory.listed.end());
    Names asked;
    // The map yields its paths sorted, so they compare directly with the sorted listings.
    for (const auto& [path, names] : expected) asked.push_back(path);
    if (!c.predictWrongly) {
      EXPECT_EQ(memory.listed, asked);
    } else {
      for (const std::string& path : asked) {
        EXPECT_EQ(std::count(memory.listed.begin(), memory.listed.end(), path), 1) << path;
      }
    }
  }
}

}  // namespace
}  // namespace romid
