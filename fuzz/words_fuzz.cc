// Fuzzes the word rules: scanWord, splitWords in removing and keeping mode,
// splitZeroSeparated and buildProgramName, over arbitrary text held in a buffer of exactly its
// own size (a read or write past the end is an AddressSanitizer report).
// Each result must equal what a plain restatement of the rules gives; any
// difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/arguments.h"
#include "cmdline/program_name.h"
#include "cmdline/word_rules.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool isBlank(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isQuote(unsigned char c) { return c == '\'' || c == '"'; }

struct ReferenceWord {
  std::string text;
  bool quoted = false;
  std::size_t stop = 0;  // offset of the byte that ended the word
};

// One word from offset start, by the rule table, without writing in place.
ReferenceWord referenceScan(const std::string& text, std::size_t start, bool removeQuotes) {
  ReferenceWord word;
  std::size_t p = start;
  bool inside = false;
  unsigned char q = 0;
  const std::size_t end = text.size();
  for (;;) {
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(text[p]);
    if (!inside && isBlank(c)) break;
    if (inside && c == q) {
      inside = false;
      if (!removeQuotes) word.text += static_cast<char>(c);
      ++p;
    } else if (!inside && isQuote(c)) {
      inside = true;
      q = c;
      if (!removeQuotes) word.text += static_cast<char>(c);
      ++p;
    } else if (c == '\\' && p + 1 < end && isQuote(static_cast<unsigned char>(text[p + 1]))) {
      if (!removeQuotes) word.text += '\\';
      word.text += text[p + 1];
      p += 2;
    } else {
      if (removeQuotes && inside &&
          (c == '[' || c == '?' || c == '*' ||
           (c == '.' && p + 2 < end && text[p + 1] == '.' && text[p + 2] == '.'))) {
        word.quoted = true;
      }
      word.text += static_cast<char>(c);
      ++p;
    }
  }
  word.stop = p;
  return word;
}

std::vector<ReferenceWord> referenceSplit(const std::string& text, bool removeQuotes) {
  std::vector<ReferenceWord> words;
  std::size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && isBlank(static_cast<unsigned char>(text[p]))) ++p;
    if (p == text.size()) break;
    words.push_back(referenceScan(text, p, removeQuotes));
    p = words.back().stop + 1;
  }
  return words;
}

romid::QuoteMode modeOf(bool removeQuotes) {
  return removeQuotes ? romid::QuoteMode::remove : romid::QuoteMode::keep;
}

std::unique_ptr<char[]> exactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() == 0 ? 1 : text.size()]);
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

void checkScanWord(const std::string& text, std::size_t start, bool removeQuotes) {
  auto buffer = exactCopy(text);
  char* position = buffer.get() + start;
  const char* end = buffer.get() + text.size();
  const romid::ScanResult result = romid::scanWord(position, end, modeOf(removeQuotes));
  const ReferenceWord expected = referenceScan(text, start, removeQuotes);
  check(result.stop == buffer.get() + expected.stop);
  check(result.length == expected.text.size());
  check(result.length <= static_cast<std::size_t>(result.stop - position));
  check(std::memcmp(position, expected.text.data(), result.length) == 0);
  check(result.quoted == expected.quoted);
  // Nothing after the stop position is touched.
  check(std::memcmp(result.stop, text.data() + expected.stop, text.size() - expected.stop) == 0);
}

void checkSplitWords(const std::string& text, bool removeQuotes) {
  auto buffer = exactCopy(text);
  romid::WordList list = romid::splitWords(buffer.get(), text.size(), modeOf(removeQuotes));
  const std::vector<ReferenceWord> expected = referenceSplit(text, removeQuotes);
  check(list.size() == expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    check(list.text(i) == expected[i].text);
    // The text is zero-terminated as well, for the argument list.
    check(list.text(i).data()[list.text(i).size()] == '\0');
    check(list.quoted(i) == expected[i].quoted);
    check(!removeQuotes ? !list.quoted(i) : true);
  }
}

void checkSplitZeroSeparated(std::string text) {
  if (text.empty() || text.back() != '\0') text += '\0';
  auto buffer = exactCopy(text);
  romid::WordList list = romid::splitZeroSeparated(buffer.get(), text.size());
  std::vector<std::string> expected;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      expected.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  check(list.size() == expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    check(list.text(i) == expected[i]);
    check(list.quoted(i));
  }
}

std::string referenceProgramName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  const std::size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
  std::string result = path.substr(0, nameStart) + path.substr(nameStart, 16);
  for (char& c : result) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool removeQuotes : {true, false}) {
    checkSplitWords(text, removeQuotes);
    // scanWord from the start, and from a position inside the text that the
    // text's first byte picks.
    checkScanWord(text, 0, removeQuotes);
    if (size > 1) checkScanWord(text, data[0] % size, removeQuotes);
  }
  checkSplitZeroSeparated(text);
  check(romid::buildProgramName(text) == referenceProgramName(text));
  return 0;
}
