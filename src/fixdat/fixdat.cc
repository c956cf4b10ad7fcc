/*
 * Builds the fixdat's XML from the catalogues and their tallies, and puts finished bytes on disk
 * by way of a temporary. The text grows by appending to one string: fixdatXml writes the header,
 * appendGames walks each catalogue and passes the ROMs still wanted to appendRom, and names and
 * values go through appendXmlEscaped on the way. FixdatFile knows nothing of XML. Its open must
 * succeed before commit is called, and the folder handle and temporary's name kept between the two
 * are what discard cleans up with.
 */
#include "fixdat/fixdat.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/utf8.h"
#include "verify/digest.h"

namespace romid {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at text[at] (a byte of 0x80 or more)
// when it is well-formed and a character XML 1.0 holds; 0 otherwise.
std::size_t characterLength(std::string_view text, std::size_t at) {
  // EF BF BD has length 3 but its last byte is below BE, so it passes; EF BF BE meets all three
  // conditions below and gives 0.
  const std::size_t length = utf8SequenceAt(text, at);
  // U+FFFE and U+FFFF are no characters of XML.
  if (length == 3 && text.substr(at, 2) == "\xEF\xBF" &&
      static_cast<unsigned char>(text[at + 2]) >= 0xBE)
    return 0;
  return length;
}

// Expects a byte below 0x80; appendXmlEscaped sends longer sequences elsewhere.
void appendAscii(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default:
      // Tab, line feed and carriage return were taken by the cases above, so only the controls XML
      // 1.0 cannot hold are replaced here. DEL (0x7F) is kept.
      if (static_cast<unsigned char>(c) < 0x20) out += replacement;
      else out += c;
  }
}

// Only the value is escaped: key goes out as it is, so it must already be a valid attribute name.
void appendAttribute(std::string& out, std::string_view key, std::string_view value) {
  out += ' ';
  out += key;
  out += "=\"";
  appendXmlEscaped(out, value);
  out += '"';
}

// A digest is written only when its flag is set, so a ROM with none gets just its name and size.
void appendRom(std::string& out, const DatRom& rom) {
  out += "\t\t<rom";
  appendAttribute(out, "name", rom.name);
  appendAttribute(out, "size", std::to_string(rom.size));
  if (rom.hasCrc32) appendAttribute(out, "crc", crc32Hex(rom.crc32));
  if (rom.hasMd5) appendAttribute(out, "md5", lowerHex(rom.md5.data(), rom.md5.size()));
  if (rom.hasSha1) appendAttribute(out, "sha1", lowerHex(rom.sha1.data(), rom.sha1.size()));
  if (rom.hasSha256) appendAttribute(out, "sha256", lowerHex(rom.sha256.data(), rom.sha256.size()));
  if (rom.status == DumpStatus::badDump) appendAttribute(out, "status", "baddump");
  if (rom.status == DumpStatus::verified) appendAttribute(out, "status", "verified");
  out += "/>\n";
}

// The missing and incomplete games of one catalogue, each with the ROMs of
// it not had (nodump ones never).
void appendGames(std::string& out, const Catalogue& catalogue) {
  const Dat& dat = catalogue.dat;
  const std::vector<GameAudit> games = catalogue.tally.games();
  std::vector<std::vector<std::uint32_t>> romsOf(dat.games.size());
  // One pass groups the ROM indices by game, so the loop below need not search all ROMs for each
  // game. Indices are pushed in rising order, which keeps the DAT's order: ROMs of games 0, 1, 1
  // give {0} and {1, 2}.
  for (std::uint32_t rom = 0; rom < dat.roms.size(); ++rom) romsOf[dat.roms[rom].game].push_back(rom);
  for (std::size_t game = 0; game < dat.games.size(); ++game) {
    const GameState state = games[game].state;
    if (state != GameState::missing && state != GameState::incomplete) continue;
    out += "\t<game";
    appendAttribute(out, "name", dat.games[game]);
    out += ">\n\t\t<description>";
    appendXmlEscaped(out, dat.games[game]);
    out += "</description>\n";
    for (const std::uint32_t rom : romsOf[game])
      if (dat.roms[rom].status != DumpStatus::noDump && !catalogue.tally.had(rom))
        appendRom(out, dat.roms[rom]);
    out += "\t</game>\n";
  }
}

void appendElement(std::string& out, std::string_view name, std::string_view text) {
  out += "\t\t<";
  out += name;
  out += '>';
  appendXmlEscaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

// Each round moves i on by at least one byte, so the loop ends. A bad byte uses up only itself and
// the next one is judged afresh: E3 83 followed by x gives two U+FFFD and then x, where skipping
// three bytes would lose the x.
void appendXmlEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      appendAscii(out, text[i++]);
      continue;
    }
    const std::size_t length = characterLength(text, i);
    if (length == 0) {
      out += replacement;
      ++i;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
}

std::string fixdatXml(const Catalogues& catalogues, std::string_view version) {
  std::string systems;
  for (std::size_t i = 0; i < catalogues.size(); ++i) {
    if (i > 0) systems += "; ";
    systems += catalogues[i]->system;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n";
  // An empty list also takes the fixed name, so catalogues[0] is read only when it exists.
  appendElement(out, "name",
                catalogues.size() == 1 ? catalogues[0]->system + " (fixdat)" : "romid fixdat");
  appendElement(out, "description", systems);
  appendElement(out, "author", "romid");
  appendElement(out, "version", version);
  out += "\t</header>\n";
  for (const auto& catalogue : catalogues) appendGames(out, *catalogue);
  out += "</datafile>\n";
  return out;
}

FixdatFile::~FixdatFile() { discard(); }

TargetStatus FixdatFile::open(const std::string& path) {
#ifdef _WIN32
  // The colon counts as a separator here, so "C:fix.xml" splits into "C:" and "fix.xml".
  const std::size_t cut = path.find_last_of("/\\:");
#else
  const std::size_t cut = path.find_last_of('/');
#endif
  // The separator stays with the folder: "/fix.xml" gives "/", not an empty string.
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  name_ = cut == std::string::npos ? path : path.substr(cut + 1);
  if (TargetStatus opened = system_.openRoot(folder, false, folder_); !opened.isOk()) return opened;
  // A folder of that name could never be replaced: refused now, not at the end.
  TargetHandle existing;
  // A path that ends in a separator leaves name_ empty. The tests on the name come first, so
  // openFolder is asked only about a real one.
  const bool isFolder = name_.empty() || name_ == "." || name_ == ".." ||
                        system_.openFolder(folder_, name_, false, existing).isOk();
  system_.close(existing);
  if (isFolder) {
    discard();
    return {TargetStatus::failed, std::strerror(EISDIR)};
  }
  return system_.createTemporary(folder_, temporary_, file_);
}

TargetStatus FixdatFile::commit(const std::string& bytes) {
  TargetStatus status =
      system_.write(file_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Flushed before the rename, so that the final name never stands for bytes not yet on disk.
  if (status.isOk()) status = system_.sync(file_);
  system_.close(file_);
  if (status.isOk()) status = system_.renameReplacing(folder_, temporary_, folder_, name_);
  if (!status.isOk()) {
    discard();
    return status;
  }
  // With the name cleared, the discard run by the destructor has nothing to remove.
  temporary_.clear();
  system_.sync(folder_);  // the new name on the disk too, where the system allows it
  system_.close(folder_);
  return status;
}

// Serves a refused open, a failed commit and the destructor alike. The folder is closed last
// because removing the temporary needs its handle.
void FixdatFile::discard() {
  system_.close(file_);
  if (!temporary_.empty() && folder_.isOpen()) system_.remove(folder_, temporary_);
  temporary_.clear();
  system_.close(folder_);
}

}  // namespace romid
