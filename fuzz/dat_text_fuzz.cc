// Fuzzes the text form of DAT files: the input is the file's bytes. A parse
// gives the whole catalogue or an error on a line of the input; a catalogue
// printed again in the text form parses to the same catalogue; the index
// over it finds each entry by its own digests (dat_fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "dat_fuzz_support.h"
#include "verify/digest.h"

namespace {

using namespace romid;

// text in quotes, its quotes and backslashes escaped as the form's writers
// do.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string printText(const Dat& dat) {
  std::string out = "clrmamepro ( name " + quoted(dat.system) + " )\n";
  for (std::size_t game = 0; game < dat.games.size(); ++game) {
    out += "game ( name " + quoted(dat.games[game]) + "\n";
    for (const DatRom& rom : dat.roms) {
      if (rom.game != game) continue;
      out += "\trom ( name " + quoted(rom.name) + " size " + std::to_string(rom.size);
      if (rom.hasCrc32) out += " crc " + crc32Hex(rom.crc32);
      if (rom.hasMd5) out += " md5 " + lowerHex(rom.md5.data(), rom.md5.size());
      if (rom.hasSha1) out += " sha1 " + lowerHex(rom.sha1.data(), rom.sha1.size());
      if (rom.hasSha256) out += " sha256 " + lowerHex(rom.sha256.data(), rom.sha256.size());
      out += std::string(" flags ") + fuzz::statusWord(rom.status) + " )\n";
    }
    out += ")\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::checkDat(std::string_view(reinterpret_cast<const char*>(data), size), parseTextDat,
                 printText);
  return 0;
}
