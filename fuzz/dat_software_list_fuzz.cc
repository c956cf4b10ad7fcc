// Fuzzes the software-list form of DAT files: the input is the file's bytes.
// A parse gives the whole catalogue or an error on a line of the input; a
// catalogue printed again as a software list parses to the same catalogue
// (list name, short names and all); the index over it finds each entry by
// its own digests (dat_fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dat_fuzz_support.h"
#include "fixdat/fixdat.h"
#include "verify/digest.h"

namespace {

using namespace romid;

std::string escaped(const std::string& text) {
  std::string out;
  appendXmlEscaped(out, text);
  return out;
}

std::string hexSize(std::uint64_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(size));
  return text;
}

// A rom element of a software list (list) or of a datafile.
std::string printRom(const DatRom& rom, bool list) {
  std::string out = "<rom name=\"" + escaped(rom.name) + "\" size=\"" +
                    (list ? hexSize(rom.size) : std::to_string(rom.size)) + "\"";
  if (rom.hasCrc32) out += " crc=\"" + crc32Hex(rom.crc32) + "\"";
  if (rom.hasMd5) out += " md5=\"" + lowerHex(rom.md5.data(), rom.md5.size()) + "\"";
  if (rom.hasSha1) out += " sha1=\"" + lowerHex(rom.sha1.data(), rom.sha1.size()) + "\"";
  if (rom.hasSha256) out += " sha256=\"" + lowerHex(rom.sha256.data(), rom.sha256.size()) + "\"";
  if (rom.status != DumpStatus::good) out += std::string(" status=\"") + fuzz::statusWord(rom.status) + "\"";
  if (!list) return out + "/>\n";
  // A continuation, which is no ROM of its own.
  return out + "/><rom size=\"0x1\" loadflag=\"continue\"/>\n";
}

// A datafile parsed here is printed in its own form.
std::string printDatafile(const Dat& dat) {
  std::string out = "<datafile>";
  if (!dat.system.empty()) out += "<header><name>" + escaped(dat.system) + "</name></header>";
  for (std::size_t game = 0; game < dat.games.size(); ++game) {
    out += "<game name=\"" + escaped(dat.games[game]) + "\">";
    for (const DatRom& rom : dat.roms)
      if (rom.game == game) out += printRom(rom, false);
    out += "</game>\n";
  }
  return out + "</datafile>\n";
}

std::string printSoftwareList(const Dat& dat) {
  // Games without short names come from a datafile; with no games at all
  // either form holds the catalogue.
  if (dat.shortNames.empty() && !dat.games.empty()) return printDatafile(dat);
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
      if (rom.game == game) out += printRom(rom, true);
    out += "</dataarea></part></software>\n";
  }
  return out + "</softwarelist>\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::checkDat(std::string_view(reinterpret_cast<const char*>(data), size), parseXmlDat,
                 printSoftwareList);
  return 0;
}
