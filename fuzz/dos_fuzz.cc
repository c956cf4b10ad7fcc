// Fuzzes readDosCommandLine over a simulated DOS process whose command tail,
// " !proxy" variable and conventional memory come from the input. The
// delivered CommandLine must equal what a plain restatement of the command
// tail and proxy rules gives (with the documented validation: a table or a
// string not wholly inside conventional memory leaves the words as an
// ordinary command line); any difference aborts.
//
// Input: segments separated by "%%".
//   1. The command tail text; when longer than 127 bytes, its first 128
//      bytes are the raw tail (length byte first, high bit and all).
//   2. The variable's value; the single byte "-" (or no segment) leaves the
//      variable unset.
//   3. and on: writes to conventional memory, each five hexadecimal digits of
//      linear address (taken modulo the memory's size) and the bytes.
// Proxies whose table of more than 4096 entries lies in memory are skipped:
// each entry costs the same work, and such counts only slow the search down.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "cmdline/dos_command_line.h"
#include "cmdline/word_rules.h"
#include "support/simulated_dos_process.h"

namespace {

using romid::fuzz::check;
using romid::fuzz::splitSegments;

// Proxies with more table entries than this are not run.
constexpr std::uint64_t maxEntries = 4096;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

struct ExpectedWord {
  std::string text;
  bool quoted = false;
};

struct Expected {
  bool costly = false;  // a valid table of more entries than is worth the time
  std::vector<ExpectedWord> words;
  bool prependName = true;
  bool offerWildcards = true;
};

std::vector<ExpectedWord> split(std::string text, bool removeQuotes) {
  std::vector<ExpectedWord> words;
  romid::WordList list = romid::splitWords(
      text.data(), text.size(), removeQuotes ? romid::QuoteMode::remove : romid::QuoteMode::keep);
  for (std::size_t i = 0; i < list.size(); ++i) {
    words.push_back({std::string(list.text(i)), list.quoted(i)});
  }
  return words;
}

std::string copyOf(const romid::DosProcess& process, std::uint64_t address, std::uint64_t length) {
  std::string bytes;
  check(process.copyConventionalMemory(address, length, bytes));
  return bytes;
}

// The zero-terminated string at address, read in blocks, or nullopt when it
// does not end inside conventional memory.
std::optional<std::string> stringAt(const romid::DosProcess& process, std::uint64_t address) {
  constexpr std::uint64_t size = romid::SimulatedDosProcess::memorySize;
  std::string text;
  std::uint64_t blockSize = 16;
  while (address < size) {
    const std::string block =
        copyOf(process, address, std::min<std::uint64_t>(blockSize, size - address));
    const std::size_t zero = block.find('\0');
    if (zero != std::string::npos) return text + block.substr(0, zero);
    text += block;
    address += block.size();
    blockSize = std::min<std::uint64_t>(blockSize * 2, 65536);
  }
  return std::nullopt;
}

// The words a proxy transfers, or nullopt when its table or a string is not
// wholly inside conventional memory.
std::optional<std::vector<ExpectedWord>> transferred(const romid::DosProcess& process,
                                                     const std::vector<ExpectedWord>& words,
                                                     bool rescan) {
  const std::uint64_t count = romid::parseHexNumber(words[1].text.c_str());
  const std::uint64_t segment = romid::parseHexNumber(words[2].text.c_str());
  const std::uint64_t offset = romid::parseHexNumber(words[3].text.c_str());
  if (segment * 16 + offset + 2 * count > romid::SimulatedDosProcess::memorySize) {
    return std::nullopt;
  }
  const std::string table = copyOf(process, segment * 16 + offset, 2 * count);
  std::vector<ExpectedWord> result;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = static_cast<unsigned char>(table[2 * i]) |
                                static_cast<unsigned>(static_cast<unsigned char>(table[2 * i + 1])) << 8;
    const std::optional<std::string> text = stringAt(process, segment * 16 + entry);
    if (!text) return std::nullopt;
    ExpectedWord word{*text, false};
    if (rescan) {
      // The word rules, up to the first blank outside quotes.
      std::vector<char> buffer(text->begin(), text->end());
      const romid::ScanResult scan =
          romid::scanWord(buffer.data(), buffer.data() + buffer.size(), romid::QuoteMode::remove);
      word.text.assign(buffer.data(), scan.length);
      word.quoted = scan.quoted;
    }
    result.push_back(word);
  }
  return result;
}

Expected expectedCommandLine(const romid::DosProcess& process) {
  Expected expected;
  const romid::CommandTail tail = process.commandTail();
  expected.words =
      split(std::string(reinterpret_cast<const char*>(tail.data() + 1), tail[0] & 0x7F), true);
  const std::optional<std::string> value = process.lookupEnvironment(" !proxy");
  if (value) expected.words = split(" !proxy " + *value, false);
  if (expected.words.size() >= 4 && expected.words[0].text == "!proxy") {
    // Every entry costs the same work, so a few thousand show all there is.
    const std::uint64_t count = romid::parseHexNumber(expected.words[1].text.c_str());
    const std::uint64_t table = std::uint64_t{romid::parseHexNumber(expected.words[2].text.c_str())} * 16 +
                                romid::parseHexNumber(expected.words[3].text.c_str());
    if (count > maxEntries && table + 2 * count <= romid::SimulatedDosProcess::memorySize) {
      expected.costly = true;
      return expected;
    }
    if (auto words = transferred(process, expected.words, value.has_value())) {
      expected.words = *words;
      expected.prependName = false;
      expected.offerWildcards = value.has_value();
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> segments =
      splitSegments(std::string(reinterpret_cast<const char*>(data), size));

  // Building a process costs a megabyte of zeroed memory, so two are kept
  // (with and without the variable, which cannot be unset) and every write
  // is undone after the run.
  static romid::SimulatedDosProcess* const withoutVariable = new romid::SimulatedDosProcess;
  static romid::SimulatedDosProcess* const withVariable = new romid::SimulatedDosProcess;
  const bool variableSet = segments.size() > 1 && segments[1] != "-";
  romid::SimulatedDosProcess& process = variableSet ? *withVariable : *withoutVariable;
  process.setProgramPath("C:\\TOOLS\\ROMID.EXE");
  const std::string& tailText = segments[0];
  if (tailText.size() <= 127) {
    check(process.setCommandTailText(tailText));
  } else {
    romid::CommandTail tail{};
    std::memcpy(tail.data(), tailText.data(), tail.size());
    process.setCommandTail(tail);
  }
  if (variableSet) process.setVariable(" !proxy", segments[1]);
  std::vector<std::pair<std::uint64_t, std::size_t>> written;
  for (std::size_t i = 2; i < segments.size(); ++i) {
    const std::string& write = segments[i];
    if (write.size() < 5) continue;
    std::uint64_t address = 0;
    for (int d = 0; d < 5; ++d) address = address * 16 + hexDigit(write[d]);
    address %= romid::SimulatedDosProcess::memorySize;
    std::string bytes = write.substr(5);
    if (address + bytes.size() > romid::SimulatedDosProcess::memorySize) {
      bytes.resize(romid::SimulatedDosProcess::memorySize - address);
    }
    check(process.writeMemory(address, bytes));
    written.emplace_back(address, bytes.size());
  }
  struct Undo {
    romid::SimulatedDosProcess& process;
    const std::vector<std::pair<std::uint64_t, std::size_t>>& written;
    ~Undo() {
      for (const auto& [address, length] : written) {
        check(process.writeMemory(address, std::string(length, '\0')));
      }
    }
  } undo{process, written};

  const Expected expected = expectedCommandLine(process);
  if (expected.costly) return 0;
  const romid::CommandLine line = romid::readDosCommandLine(process);

  check(line.programName == "c:/tools/romid.exe");
  check(line.prependName == expected.prependName);
  check(line.offerWildcards == expected.offerWildcards);
  check(line.words.size() == expected.words.size());
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    check(line.words.text(i) == expected.words[i].text);
    check(line.words.quoted(i) == expected.words[i].quoted);
  }
  return 0;
}
