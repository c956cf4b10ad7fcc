#pragma once
// DAT files: catalogues of the known dumps of a system (each game with its
// ROM files: name, size, digests, status), in any of their three forms:
//
//   XML:  <datafile><header><name>SYSTEM</name>...</header>
//         <game name="GAME"><rom name="FILE" size="N" crc="..." md5="..."
//           sha1="..." sha256="..." status="verified"/>...</game>...</datafile>
//         ("machine" may stand for "game"; a DOCTYPE line may come first)
//   software list (XML too):
//         <softwarelist name="LIST" description="SYSTEM">
//         <software name="SHORT"><description>GAME</description>
//           <part ...><dataarea ...><rom name="FILE" size="N" crc="..."
//           sha1="..." status="baddump"/>...</dataarea></part></software>
//         </softwarelist>
//         (a size may be hex after "0x"; a rom without a name continues the
//         one before it and is no ROM of its own; GAME falls back to SHORT,
//         SYSTEM to LIST)
//   text: clrmamepro ( name "SYSTEM" ... )
//         game ( name "GAME" rom ( name FILE size N crc X md5 X sha1 X
//           flags verified ) )
//         (inside a quoted string \" is a quote and \\ a backslash; any
//         other backslash is an ordinary byte)
//
// XML may be UTF-8 or, after its byte-order mark, UTF-16; names come out in
// UTF-8. The leading and trailing blanks of element text are dropped.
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
  // Software lists only (empty for the other forms): the list's name
  // attribute, and each game's short name, parallel to games.
  std::string listName;
  std::vector<std::string> shortNames;
};

struct DatError {
  std::size_t line = 0;  // 1-based line of the file where the fault was found
  std::string reason;
};

// Parses bytes as a DAT of any form, told apart by the first byte that is
// not blank (after a UTF-8 byte-order mark): '<' (or a UTF-16 byte-order
// mark) starts XML, whose root element tells a datafile from a software
// list; anything else must be the text form. On success fills dat
// (replacing what it held) and returns true; otherwise sets error and
// returns false. Faults: XML that is not well-formed (the XML parser's
// reason), a root element other than datafile or softwarelist, entity
// declarations (refused rather than expanded), a reference to an entity
// XML does not define (also where a DOCTYPE names a DTD, which is never
// read), a game or ROM whose name is missing or empty, a ROM without a size
// or with one that is not a decimal number (or hex, in a software list), a
// digest that is not hex of its length (8, 32, 40, 64 digits, either case),
// a status other than good, verified, baddump or nodump (verified not in a
// software list), a text form that breaks its grammar (a missing '(' or
// ')', an unterminated string, a key without a value) and a file that is
// neither form. Elements, attributes, keys and blocks the catalogue does not
// need are skipped, at any depth, without recursion. workers: threads that
// may parse pieces of a big XML DAT ahead of the calling thread (0: none,
// everything on the calling thread; the catalogue is the same either way).
bool parseDat(std::string_view bytes, Dat& dat, DatError& error, unsigned workers = 0);

// The XML forms and the text form on their own (parseDat picks one).
bool parseXmlDat(std::string_view bytes, Dat& dat, DatError& error, unsigned workers = 0);
bool parseTextDat(std::string_view bytes, Dat& dat, DatError& error);

// The name to show for a DAT: the header's name, else the last component of
// the file's path as given.
std::string datSystemName(const Dat& dat, std::string_view path);

// Field checks shared by both forms; each returns an empty string when the
// value is good (and stores it in rom), else the reason.
namespace dat_fields {
// A size in decimal or, with hexAllowed, hex after "0x" or "0X".
std::string setSize(DatRom& rom, std::string_view value, bool hexAllowed = false);
// softwareList: the statuses a software list gives (no verified).
std::string setStatus(DatRom& rom, std::string_view value, bool softwareList = false);
// key is "crc", "md5", "sha1" or "sha256"; other keys are left alone.
std::string setDigest(DatRom& rom, std::string_view key, std::string_view value);
bool isDigestKey(std::string_view key);
inline constexpr const char* gameWithoutName = "a game without a name";
inline constexpr const char* romWithoutName = "a ROM without a name";
inline constexpr const char* romWithoutSize = "rom without a size";
}  // namespace dat_fields

}  // namespace romid
