// Fuzzes expandResponseFiles over an in-memory file system built from the
// input: the files, what they hold (words naming further response files, in
// either file form), second names for the same file, directories and
// unreadable files all come from the input, so nesting and cycles do too.
// The laid-out result (countWords, flattenWords) must equal what a plain
// restatement of the response-file rules gives; any difference aborts.
//
// Input: segments separated by "%%". The first is the command line, cut by
// the word rules. Each further segment i makes the entry r<i>; its first
// byte says what it is:
//   f  a file holding the rest of the segment
//   s  the same, but at sub/r<i> (reached as "sub/r<i>" or "sub\r<i>")
//   u  a file holding the rest, which cannot be read
//   d  a directory
//   l  a second name for the file made by the segment before (a link)
//   other: nothing is made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "cmdline/arguments.h"
#include "support/memory_file_system.h"
#include "word_list_view.h"

namespace {

using romid::fuzz::check;
using romid::fuzz::splitSegments;

// Expanding stops being interesting (and only costs time) past this many
// words or file reads.
constexpr std::size_t maxWords = 4096;

// The response-file rules restated plainly, over the same file system.
struct Model {
  romid::FileSystem& fileSystem;
  std::vector<romid::FileIdentity> chain;
  std::vector<std::string> result;
  std::size_t reads = 0;
  bool tooLarge = false;

  void expandList(const romid::WordList& list) {
    for (const romid::fuzz::WordView& word : romid::fuzz::viewWords(list)) {
      if (tooLarge) return;
      expandWord(word.text, word.quoted);
    }
  }

  void expandWord(const std::string& text, bool quoted) {
    // The argument list holds C strings: a word is what stands before its
    // first zero byte.
    const std::string word = text.substr(0, text.find('\0'));
    if (quoted || word.empty() || word[0] != '@') {
      add(word);
      return;
    }
    if (++reads > maxWords) {
      tooLarge = true;
      return;
    }
    std::string contents;
    romid::FileIdentity identity;
    if (!fileSystem.readFile(word.substr(1), contents, identity)) {
      add(word);
      return;
    }
    for (const romid::FileIdentity& open : chain) {
      if (open == identity) return;  // includes itself: replaced by nothing
    }
    if (!contents.empty() && contents.back() == '\x1a') contents.pop_back();
    romid::WordList inner;
    std::vector<char> buffer(contents.begin(), contents.end());
    if (!contents.empty() && contents.back() == '\0') {
      inner = romid::splitZeroSeparated(buffer.data(), buffer.size());
    } else {
      inner = romid::splitWords(buffer.data(), buffer.size(), true);
    }
    chain.push_back(identity);
    expandList(inner);
    chain.pop_back();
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
      default:
        break;
    }
  }

  std::string commandLine = segments[0];
  auto makeList = [&commandLine] {
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    return romid::splitWords(buffer.data(), buffer.size(), true);
  };

  Model model{fileSystem, {}, {}, 0, false};
  const romid::WordList original = makeList();
  model.expandList(original);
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
