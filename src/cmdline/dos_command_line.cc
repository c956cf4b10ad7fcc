#include "cmdline/dos_command_line.h"

#include <optional>
#include <string>
#include <utility>

#include "cmdline/program_name.h"
#include "cmdline/word_rules.h"
#include "diagnostics/warn.h"

namespace romid {

namespace {

// The words are a proxy list: "!proxy" exactly, then count, segment, offset.
bool isProxyList(const WordList& list) { return list.size() >= 4 && list.text(0) == proxyWord; }

// How the transferred strings become words: as they are, or each scanned
// once more by the word rules (quotes removed, cut at the first blank
// outside quotes, marked when a quoted section holds a wildcard mark).
enum class Strings { asTheyAre, rescanned };

// The transferred arguments of the proxy count/segment/offset, or nullopt
// after a complaint when the table or a string is not wholly inside
// conventional memory.
std::optional<WordList> readTransferredWords(const DosProcess& process, std::uint32_t count,
                                             std::uint32_t segment, std::uint32_t offset,
                                             Strings strings) {
  // 64-bit sums: a segment and offset past 32 bits stay out of range rather
  // than wrapping to a low address.
  const std::uint64_t base = std::uint64_t{segment} * 16;
  const std::uint64_t tableAddress = base + offset;
  std::string table;
  if (!process.copyConventionalMemory(tableAddress, std::uint64_t{count} * 2, table)) {
    warn("ignoring proxy: table of %u entries at %x:%x lies outside conventional memory",
         static_cast<unsigned>(count), static_cast<unsigned>(segment),
         static_cast<unsigned>(offset));
    return std::nullopt;
  }

  WordList list;
  list.reserve(count);
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned entry = static_cast<unsigned char>(table[2 * std::size_t{i}]) |
                           static_cast<unsigned char>(table[2 * std::size_t{i} + 1]) << 8;
    const std::uint64_t address = base + entry;
    const std::optional<std::uint64_t> length = process.conventionalStringLength(address);
    if (!length || !process.copyConventionalMemory(address, *length, text)) {
      warn("ignoring proxy: argument %u at %x:%x does not end within conventional memory",
           static_cast<unsigned>(i), static_cast<unsigned>(segment), entry);
      return std::nullopt;
    }
    bool quoted = false;
    if (strings == Strings::rescanned) {
      const ScanResult scan = scanWord(text.data(), text.data() + text.size(), QuoteMode::remove);
      text.resize(scan.length);
      quoted = scan.quoted;
    }
    list.add(text, quoted);
  }
  return list;
}

}  // namespace

CommandLine readDosCommandLine(const DosProcess& process) {
  CommandLine line;
  line.programName = buildProgramName(process.programPath());
  line.prependName = true;
  line.offerWildcards = true;

  CommandTail tail = process.commandTail();
  const std::size_t tailLength = tail[0] & 0x7F;
  line.words = splitWords(reinterpret_cast<char*>(tail.data() + 1), tailLength, QuoteMode::remove);

  const std::optional<std::string> proxyValue = process.lookupEnvironment(proxyVariableName);
  if (proxyValue) {
    // Sized from the value: a value of any length fits.
    std::string proxyText = std::string(proxyVariableName) + ' ' + *proxyValue;
    line.words = splitWords(proxyText.data(), proxyText.size(), QuoteMode::keep);
  }

  if (isProxyList(line.words)) {
    // A word's text is zero-terminated, as parseHexNumber reads it.
    const std::uint32_t count = parseHexNumber(line.words.text(1).data());
    const std::uint32_t segment = parseHexNumber(line.words.text(2).data());
    const std::uint32_t offset = parseHexNumber(line.words.text(3).data());
    const bool throughVariable = proxyValue.has_value();
    std::optional<WordList> transferred =
        readTransferredWords(process, count, segment, offset,
                             throughVariable ? Strings::rescanned : Strings::asTheyAre);
    if (transferred) {
      line.words = std::move(*transferred);
      line.prependName = false;
      line.offerWildcards = throughVariable;
    }
  }
  return line;
}

std::uint32_t parseHexNumber(const char* text) {
  std::uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const int b = static_cast<signed char>(*p);
    const int d = b - 48 <= 9 ? b - 48 : b - 55;
    value = value * 16 + (static_cast<std::uint32_t>(d) & 0xF);
  }
  return value;
}

}  // namespace romid
