// Fuzzes expandWildcards over an in-memory volume built from the input, with
// the pattern, the case and long-name settings and the tree (long names,
// deep chains past the 2000-byte walk buffer, hidden and system entries)
// all chosen by the input. The expansion must not fail, and its result must
// be what the contract promises: the word itself, or names sorted strictly
// by unsigned bytes, no two the same name on this volume, each shorter than
// the walk buffer. Any breach aborts.
//
// Input: segments separated by "%%".
//   1. The word to expand.
//   2. Settings, one byte each when present: FNCASE=y, LFN=n, the long-name
//      query fails, names mind case, no short names (bits 0-4 of byte 0);
//      bit 5: walked again on several threads (bits 6-7 say how many), which
//      must give the same names and list the same directories.
//   3. and on: an entry; the first byte says what it is, the rest is its path:
//      f a file, d a directory, h a hidden file, H a hidden directory,
//      s a system directory, r a chain: the next two bytes are a count n
//      (little-endian), and n nested directories named by the rest of the
//      segment are made, with a file "end" at the bottom.
// Words with more than three searching components (a run of adjacent
// "..." components counts once), trees of more than 48 entries besides
// the chains, and chains of more than 1200 levels in all (24 each when the
// word searches more than once) are cut short (see maxSearchComponents).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "cmdline/wildcard.h"
#include "support/fake_environment.h"
#include "support/locked_file_system.h"
#include "support/memory_file_system.h"

namespace {

using romid::fuzz::check;
using romid::fuzz::splitSegments;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The walk is by nature exponential in the number of wildcard components
// and recursion tokens apart (each one lists every directory the ones
// before it reached, and ".." takes it back up); past these bounds an input
// only costs time. Chains are deep rather than wide, and reach past the
// walk buffer with one-byte names, but a second search multiplies by the
// depth.
constexpr std::size_t maxSearchComponents = 3;
constexpr std::size_t maxNodes = 48;
constexpr unsigned maxChainLevels = 1200;
constexpr unsigned maxChainWhenSearchingAgain = 24;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The number of components of word that make the walk search: those with a
// wildcard character, and the recursion token (a run of adjacent tokens
// once, as the walk takes it).
std::size_t searchComponents(const std::string& word) {
  std::size_t count = 0;
  std::size_t begin = 0;
  bool afterToken = false;
  while (begin <= word.size()) {
    std::size_t end = begin;
    while (end < word.size() && !isSeparator(word[end])) ++end;
    const std::string component = word.substr(begin, end - begin);
    const bool token = component == "...";
    if ((token && !afterToken) || component.find_first_of("*?[") != std::string::npos) ++count;
    afterToken = token;
    begin = end + 1;
  }
  return count;
}

unsigned chainLength(const std::string& segment) {
  const unsigned low = static_cast<unsigned char>(segment[1]);
  const unsigned high = segment.size() > 2 ? static_cast<unsigned char>(segment[2]) : 0;
  return low | high << 8;
}

// The number of directories and files a path makes at most.
std::size_t nodesOf(const std::string& path) {
  return 1 + static_cast<std::size_t>(std::count_if(path.begin(), path.end(), isSeparator));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> segments =
      splitSegments(std::string(reinterpret_cast<const char*>(data), size));
  // The word is a C string.
  const std::string word = segments[0].substr(0, segments[0].find('\0'));
  const std::size_t searching = searchComponents(word);
  if (searching > maxSearchComponents) return 0;
  const unsigned chainCap = searching <= 1 ? maxChainLevels : maxChainWhenSearchingAgain;
  unsigned chainLevels = 0;

  romid::MemoryFileSystem fileSystem;
  romid::FakeEnvironment environment;
  const unsigned settings =
      segments.size() > 1 && !segments[1].empty() ? static_cast<unsigned char>(segments[1][0]) : 0;
  if (settings & 1) environment.set("FNCASE", "y");
  if (settings & 2) environment.set("LFN", "n");
  if (settings & 4) fileSystem.failLongNameQuery();
  if (settings & 8) fileSystem.setIgnoreCase(false);
  if (settings & 16) fileSystem.setShortNames(false);

  std::size_t nodes = 0;
  for (std::size_t i = 2; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    if (segment.size() < 2) continue;
    const std::string path = segment.substr(1);
    if (segment[0] != 'r') nodes += nodesOf(path);
    if (nodes > maxNodes) break;
    romid::MemoryFileSystem::Attributes attributes;
    switch (segment[0]) {
      case 'f':
        fileSystem.addFile(path);
        break;
      case 'd':
        fileSystem.addDirectory(path);
        break;
      case 'h':
        attributes.hidden = true;
        fileSystem.addFile(path, "", attributes);
        break;
      case 'H':
        attributes.hidden = true;
        fileSystem.addDirectory(path, attributes);
        break;
      case 's':
        attributes.system = true;
        fileSystem.addDirectory(path, attributes);
        break;
      case 'r': {
        // Levels of one component (separators dropped).
        const unsigned count = std::min(chainLength(segment), chainCap);
        chainLevels += count;
        if (chainLevels > maxChainLevels) break;
        std::string component = segment.size() > 3 ? segment.substr(3) : std::string();
        component.erase(std::remove_if(component.begin(), component.end(), isSeparator), component.end());
        if (component.empty()) break;
        std::string chain;
        for (unsigned level = 0; level < count; ++level) chain += component + "/";
        fileSystem.addDirectory(chain);
        fileSystem.addFile(chain + "end");
        break;
      }
      default:
        break;
    }
  }

  romid::ExpansionContext context{fileSystem, environment, std::nullopt};
  const auto names = romid::expandWildcards(word.c_str(), context);
  check(names.has_value());
  if (settings & 32) {
    // On several threads (2 to 9, starting at once): the same names, and
    // the same directories listed, each as often.
    std::vector<std::string> listed = fileSystem.listed;
    fileSystem.listed.clear();
    romid::LockedFileSystem locked(fileSystem);
    const unsigned threads = 2 + ((settings >> 6) & 3) * 2 + ((settings >> 6) & 1);
    romid::ExpansionContext threaded{locked, environment, std::nullopt, threads, 1};
    check(romid::expandWildcards(word.c_str(), threaded) == names);
    std::sort(listed.begin(), listed.end());
    std::sort(fileSystem.listed.begin(), fileSystem.listed.end());
    check(fileSystem.listed == listed);
  }
  check(!names->empty());
  if (names->size() == 1 && (*names)[0] == word) return 0;
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    check(name.size() < romid::workPathSize);
    if (i > 0) {
      const std::string& previous = (*names)[i - 1];
      // std::string compares char_traits<char>, which orders as unsigned bytes.
      check(previous < name);
      check(fileSystem.namesIgnoreCase() ? !sameIgnoringCase(previous, name) : previous != name);
    }
  }
  if (fileSystem.namesIgnoreCase()) {
    for (std::size_t i = 0; i < names->size(); ++i) {
      for (std::size_t j = i + 1; j < names->size(); ++j) {
        check(!sameIgnoringCase((*names)[i], (*names)[j]));
      }
    }
  }
  return 0;
}
