#pragma once
// DAT files: catalogues of the known dumps of a system (each game with its
// ROM files: name, size, digests, status), in either of their two forms:
//
//   XML:  <datafile><header><name>SYSTEM</name>...</header>
//         <game name="GAME"><rom name="FILE" size="N" crc="..." md5="..."
//           sha1="..." sha256="..." status="verified"/>...</game>...</datafile>
//         ("machine" may stand for "game"; a DOCTYPE line may come first)
//   text: clrmamepro ( name "SYSTEM" ... )
//         game ( name "GAME" rom ( name FILE size N crc X md5 X sha1 X
//           flags verified ) )
//
// Parsing takes the file's bytes (reading the file is the caller's) and
// either gives the whole catalogue or one error with its line: a DAT is never
// taken in part.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace romid {

// What the catalogue says of a dump. An absent status and "good" are good.
enum class DumpStatus { good, verified, badDump, noDump };

struct DatRom {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t game = 0;  // index into Dat::games
  DumpStatus status = DumpStatus::good;
  bool hasCrc32 = false, hasMd5 = false, hasSha1 = false, hasSha256 = false;
  std::uint32_t crc32 = 0;
  std::array<unsigned char, 16> md5{};
  std::array<unsigned char, 20> sha1{};
  std::array<unsigned char, 32> sha256{};
};

struct Dat {
  std::string system;              // the header's name; empty when it gives none
  std::vector<std::string> games;  // game names in the file's order
  std::vector<DatRom> roms;        // every ROM in the file's order
};

struct DatError {
  std::size_t line = 0;  // 1-based line of the file where the fault was found
  std::string reason;
};

// Parses bytes as a DAT of either form, told apart by the first byte that is
// not blank (after a UTF-8 byte-order mark): '<' starts the XML form,
// anything else must be the text form. On success fills dat (replacing what
// it held) and returns true; otherwise sets error and returns false. Faults:
// XML that is not well-formed (the XML parser's reason), a root element other
// than datafile, entity declarations (refused rather than expanded), a game
// or ROM without a name, a ROM without a size or with one that is not a
// decimal number, a digest that is not hex of its length (8, 32, 40, 64
// digits, either case), a status other than good, verified, baddump or
// nodump, a text form that breaks its grammar (a missing '(' or ')', an
// unterminated string, a key without a value) and a file that is neither
// form. Elements, attributes, keys and blocks the catalogue does not need are
// skipped, at any depth, without recursion.
bool parseDat(std::string_view bytes, Dat& dat, DatError& error);

// The two forms on their own (parseDat picks one).
bool parseXmlDat(std::string_view bytes, Dat& dat, DatError& error);
bool parseTextDat(std::string_view bytes, Dat& dat, DatError& error);

// The name to show for a DAT: the header's name, else the last component of
// the file's path as given.
std::string datSystemName(const Dat& dat, std::string_view path);

// Field checks shared by both forms; each returns an empty string when the
// value is good (and stores it in rom), else the reason.
namespace dat_fields {
std::string setSize(DatRom& rom, std::string_view value);
std::string setStatus(DatRom& rom, std::string_view value);
// key is "crc", "md5", "sha1" or "sha256"; other keys are left alone.
std::string setDigest(DatRom& rom, std::string_view key, std::string_view value);
bool isDigestKey(std::string_view key);
}  // namespace dat_fields

}  // namespace romid
