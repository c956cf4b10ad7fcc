// Fuzzes expandResponseFiles over an in-memory file system built from the
// input: the files, what they hold (words naming further response files, in
// either file form), second names for the same file, directories, unreadable
// files and long chains of files each naming the next all come from the
// input, so nesting (thousands of levels deep) and cycles do too.
// The laid-out result (countWords, flattenWords) must equal what a plain
// restatement of the response-file rules gives; any difference aborts.
//
// Input: segments separated by "%%". The first is the command line, cut by
// the word rules. Each further segment i makes the entry r<i>; its first
// byte says what it is:
//   f  a file holding the rest of the segment
//   s  the same, but at sub/r<i> (reached as "sub/r<i>" or "sub\\r<i>")
//   u  a file holding the rest, which cannot be read
//   d  a directory
//   l  a second name for the file made by the segment before (a link)
//   c  a chain: the next two bytes give n - 1 (least significant first, 14
//      bits: up to 16,384 links, deeper than a call stack per level would
//      allow under the sanitizers);
//      r<i> names the second link, which names the third, and so on (links
//      after the first lie under r<i>.d/); the n-th holds the rest of the
//      segment
//   other: nothing is made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "cmdline/arguments.h"
#include "cmdline/gathering_steps.h"
#include "cmdline/word_rules.h"
#include "support/memory_file_system.h"

namespace {

using romid::fuzz::check;
using romid::fuzz::splitSegments;

// Expanding stops being interesting (and only costs time) past this many
// words or file reads; a chain of any length the input can ask for fits.
constexpr std::size_t maxWords = 4096;
constexpr std::size_t maxReads = 20000;

using Words = std::vector<std::pair<std::string, bool>>;  // text, quoted

Words wordsOf(const romid::WordList& list) {
  Words words;
  for (std::size_t i = 0; i < list.size(); ++i) words.emplace_back(list.text(i), list.quoted(i));
  return words;
}

// The response-file rules restated plainly, over the same file system, with
// the open files on a stack of their own so that any depth fits.
struct Model {
  romid::FileSystem& fileSystem;
  std::vector<std::string> result;
  std::size_t reads = 0;
  bool tooLarge = false;

  struct Level {
    Words words;
    std::size_t next = 0;
    std::pair<std::uint64_t, std::uint64_t> identity;
  };

  void expand(const romid::WordList& commandLine) {
    std::vector<Level> levels;
    levels.push_back(Level{wordsOf(commandLine), 0, {}});
    std::set<std::pair<std::uint64_t, std::uint64_t>> open;  // identities of the files being read
    while (!levels.empty() && !tooLarge) {
      Level& level = levels.back();
      if (level.next == level.words.size()) {
        if (levels.size() > 1) open.erase(level.identity);
        levels.pop_back();
        continue;
      }
      const auto [text, quoted] = level.words[level.next++];
      // The argument list holds C strings: a word is what stands before its
      // first zero byte.
      const std::string word = text.substr(0, text.find('\0'));
      if (quoted || word.empty() || word[0] != '@') {
        add(word);
        continue;
      }
      if (++reads > maxReads) {
        tooLarge = true;
        return;
      }
      std::string contents;
      romid::FileIdentity identity;
      if (!fileSystem.readFile(word.substr(1), contents, identity)) {
        add(word);
        continue;
      }
      const std::pair key{identity.device, identity.inode};
      if (open.count(key) != 0) continue;  // includes itself: replaced by nothing
      if (!contents.empty() && contents.back() == '\x1a') contents.pop_back();
      std::vector<char> buffer(contents.begin(), contents.end());
      const romid::WordList inner =
          !contents.empty() && contents.back() == '\0'
              ? romid::splitZeroSeparated(buffer.data(), buffer.size())
              : romid::splitWords(buffer.data(), buffer.size(), romid::QuoteMode::remove);
      open.insert(key);
      levels.push_back(Level{wordsOf(inner), 0, key});
    }
  }

  void add(const std::string& word) {
    if (result.size() >= maxWords) {
      tooLarge = true;
      return;
    }
    result.push_back(word);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> segments =
      splitSegments(std::string(reinterpret_cast<const char*>(data), size));

  romid::MemoryFileSystem fileSystem;
  std::string previousFile;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    if (segment.empty()) continue;
    const std::string name = "r" + std::to_string(i - 1);
    const std::string contents = segment.substr(1);
    switch (segment[0]) {
      case 'f':
        fileSystem.addFile(name, contents);
        previousFile = name;
        break;
      case 's':
        fileSystem.addFile("sub/" + name, contents);
        previousFile = "sub/" + name;
        break;
      case 'u':
        fileSystem.addFile(name, contents);
        fileSystem.setUnreadable(name);
        previousFile = name;
        break;
      case 'd':
        fileSystem.addDirectory(name);
        break;
      case 'l':
        if (!previousFile.empty()) fileSystem.addLink(name, previousFile);
        break;
      case 'c': {
        if (segment.size() < 3) break;
        const std::size_t links =
            static_cast<unsigned char>(segment[1]) |
            static_cast<std::size_t>(static_cast<unsigned char>(segment[2]) & 0x3F) << 8;
        // At most 16 entries a directory (one level per hexadecimal digit of
        // k): the in-memory volume looks names up one by one.
        auto link = [&name](std::size_t k) {
          if (k == 0) return name;
          std::string path = name + ".d";
          for (int shift = 12; shift >= 0; shift -= 4) {
            path += '/';
            path += "0123456789abcdef"[(k >> shift) & 0xF];
          }
          return path;
        };
        for (std::size_t k = 0; k < links; ++k) fileSystem.addFile(link(k), "@" + link(k + 1));
        fileSystem.addFile(link(links), segment.substr(3));
        previousFile = link(links);
        break;
      }
      default:
        break;
    }
  }

  std::string commandLine = segments[0];
  auto makeList = [&commandLine] {
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    return romid::splitWords(buffer.data(), buffer.size(), romid::QuoteMode::remove);
  };

  Model model{fileSystem, {}, 0, false};
  model.expand(makeList());
  if (model.tooLarge) return 0;

  romid::WordList list = makeList();
  romid::expandResponseFiles(list, fileSystem);
  const std::size_t count = romid::countWords(list);
  check(count == model.result.size());

  // Laid out between two guard entries, which must stay as they are.
  char guard = 0;
  std::vector<char*> entries(count + 2, &guard);
  char** end = romid::flattenWords(entries.data() + 1, list);
  check(end == entries.data() + 1 + count);
  check(entries[0] == &guard && entries[count + 1] == &guard);
  for (std::size_t i = 0; i < count; ++i) {
    check(entries[i + 1] != nullptr && entries[i + 1] != &guard);
    check(std::strcmp(entries[i + 1], model.result[i].c_str()) == 0);
  }
  return 0;
}
