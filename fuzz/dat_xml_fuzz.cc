// Fuzzes the XML forms of DAT files, the datafile and the software list:
// the input is the file's bytes. A parse gives the whole catalogue or an
// error on a line of the input; a catalogue printed again in its form parses
// to the same catalogue (a software list's name and short names too); the
// index over it finds each entry by its own digests (dat_fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dat_fuzz_support.h"
#include "verify/digest.h"

namespace {

using namespace romid;

// text with the characters markup or attribute normalisation would change
// written as references.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string printXml(const Dat& dat) {
  std::string out = "<?xml version=\"1.0\"?>\n<datafile>\n";
  if (!dat.system.empty()) out += "<header><name>" + escaped(dat.system) + "</name></header>\n";
  for (std::size_t game = 0; game < dat.games.size(); ++game) {
    out += "<game name=\"" + escaped(dat.games[game]) + "\">\n";
    for (const DatRom& rom : dat.roms) {
      if (rom.game != game) continue;
      out += "<rom name=\"" + escaped(rom.name) + "\" size=\"" + std::to_string(rom.size) + "\"";
      if (rom.hasCrc32) out += " crc=\"" + crc32Hex(rom.crc32) + "\"";
      if (rom.hasMd5) out += " md5=\"" + lowerHex(rom.md5.data(), rom.md5.size()) + "\"";
      if (rom.hasSha1) out += " sha1=\"" + lowerHex(rom.sha1.data(), rom.sha1.size()) + "\"";
      if (rom.hasSha256) out += " sha256=\"" + lowerHex(rom.sha256.data(), rom.sha256.size()) + "\"";
      out += std::string(" status=\"") + fuzz::statusWord(rom.status) + "\"/>\n";
    }
    out += "</game>\n";
  }
  return out + "</datafile>\n";
}

std::string hexSize(std::uint64_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(size));
  return text;
}

// A rom element of a software list, and a continuation after it.
std::string printSoftwareRom(const DatRom& rom) {
  std::string out = "<rom name=\"" + escaped(rom.name) + "\" size=\"" +
                    hexSize(rom.size) + "\"";
  if (rom.hasCrc32) out += " crc=\"" + crc32Hex(rom.crc32) + "\"";
  if (rom.hasMd5) out += " md5=\"" + lowerHex(rom.md5.data(), rom.md5.size()) + "\"";
  if (rom.hasSha1) out += " sha1=\"" + lowerHex(rom.sha1.data(), rom.sha1.size()) + "\"";
  if (rom.hasSha256) out += " sha256=\"" + lowerHex(rom.sha256.data(), rom.sha256.size()) + "\"";
  if (rom.status != DumpStatus::good) out += std::string(" status=\"") + fuzz::statusWord(rom.status) + "\"";
  // A continuation, which is no ROM of its own.
  return out + "/><rom size=\"0x1\" loadflag=\"continue\"/>\n";
}

// The catalogue in the form it came in: a software list when its games
// have short names (or there are no games), else a datafile.
std::string printInItsForm(const Dat& dat) {
  // Games without short names come from a datafile; with no games at all
  // either form holds the catalogue.
  if (dat.shortNames.empty() && !dat.games.empty()) return printXml(dat);
  std::string out = "<softwarelist";
  if (!dat.listName.empty()) out += " name=\"" + escaped(dat.listName) + "\"";
  if (dat.system != dat.listName) out += " description=\"" + escaped(dat.system) + "\"";
  out += ">\n";
  for (std::size_t game = 0; game < dat.games.size(); ++game) {
    out += "<software name=\"" + escaped(dat.shortNames[game]) + "\"><info name=\"x\"/>";
    if (dat.games[game] != dat.shortNames[game])
      out += "<description>" + escaped(dat.games[game]) + "</description>";
    out += "<part name=\"cart\"><feature name=\"f\"/><dataarea name=\"rom\">\n";
    for (const DatRom& rom : dat.roms)
      if (rom.game == game) out += printSoftwareRom(rom);
    out += "</dataarea></part></software>\n";
  }
  return out + "</softwarelist>\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // On the calling thread: the same catalogue as on workers, and the same
  // input always runs the same way.
  const auto parse = [](std::string_view bytes, Dat& dat, DatError& error) {
    return parseXmlDat(bytes, dat, error);
  };
  fuzz::checkDat(std::string_view(reinterpret_cast<const char*>(data), size), parse,
                 printInItsForm);
  return 0;
}
