// The XML forms, read with expat's streaming parser: only the elements the
// catalogue needs are looked at, the rest pass by. This file holds the
// frame both forms share and the datafile form; dat_software_list.cc the
// other.
#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/ascii.h"
#include "verify/dat.h"
#include "verify/dat_xml_reader.h"

namespace romid {

namespace dat_xml {

namespace {

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  static_cast<Reader*>(data)->text->append(text, static_cast<std::size_t>(length));
}

}  // namespace

void Reader::fail(std::string reason) {
  if (failed) return;
  failed = true;
  error->line = XML_GetCurrentLineNumber(parser);
  error->reason = std::move(reason);
  XML_StopParser(parser, XML_FALSE);
}

void Reader::collectText(std::string& into) {
  // Text is asked for only here: elsewhere expat need not hand it on.
  into.clear();
  text = &into;
  textDepth = depth;
  XML_SetCharacterDataHandler(parser, onText);
}

bool Reader::endText() {
  if (textDepth != depth) return false;
  std::string& collected = *text;
  std::size_t end = collected.size();
  while (end > 0 && isAsciiBlank(collected[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isAsciiBlank(collected[begin])) ++begin;
  collected = collected.substr(begin, end - begin);
  textDepth = 0;
  text = nullptr;
  XML_SetCharacterDataHandler(parser, nullptr);
  return true;
}

void Reader::startRom(const XML_Char** attributes) {
  const bool list = form == Form::softwareList;
  if (list && attribute(attributes, "name") == nullptr) return;  // a continuation or a fill
  DatRom rom;
  rom.game = static_cast<std::uint32_t>(dat->games.size() - 1);
  bool hasSize = false;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    const std::string_view key = a[0], value = a[1];
    std::string reason;
    if (key == "name") {
      rom.name = value;
    } else if (key == "size") {
      reason = dat_fields::setSize(rom, value, list);
      hasSize = true;
    } else if (key == "status") {
      reason = dat_fields::setStatus(rom, value, list);
    } else if (dat_fields::isDigestKey(key)) {
      reason = dat_fields::setDigest(rom, key, value);
    }
    if (!reason.empty()) return fail(reason);
  }
  if (rom.name.empty()) return fail(dat_fields::romWithoutName);
  if (!hasSize) return fail(dat_fields::romWithoutSize);
  dat->roms.push_back(std::move(rom));
}

const XML_Char* attribute(const XML_Char** attributes, std::string_view name) {
  for (const XML_Char** a = attributes; *a != nullptr; a += 2)
    if (name == a[0]) return a[1];
  return nullptr;
}

namespace {

void startDatafileElement(Reader& r, std::string_view name, const XML_Char** attributes) {
  if (r.depth == 2) {
    if (name == "header") {
      r.inHeader = true;
    } else if (name == "game" || name == "machine") {
      const XML_Char* gameName = attribute(attributes, "name");
      if (gameName == nullptr || *gameName == '\0') return r.fail(dat_fields::gameWithoutName);
      r.dat->games.emplace_back(gameName);
      r.inGame = true;
    }
  } else if (r.depth == 3) {
    if (r.inHeader && name == "name") {
      r.collectText(r.dat->system);
    } else if (r.inGame && name == "rom") {
      r.startRom(attributes);
    }
  }
}

void XMLCALL onStart(void* data, const XML_Char* element, const XML_Char** attributes) {
  Reader& r = *static_cast<Reader*>(data);
  const std::string_view name = element;
  ++r.depth;
  if (r.depth == 1) {
    if (name == "datafile") {
      r.form = Reader::Form::datafile;
    } else if (name == "softwarelist") {
      r.form = Reader::Form::softwareList;
      startSoftwareListRoot(r, attributes);
    } else {
      r.fail("the root element is not datafile or softwarelist");
    }
  } else if (r.form == Reader::Form::softwareList) {
    startSoftwareListElement(r, name, attributes);
  } else {
    startDatafileElement(r, name, attributes);
  }
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  Reader& r = *static_cast<Reader*>(data);
  const bool hadText = r.endText();
  if (r.form == Reader::Form::softwareList) {
    endSoftwareListElement(r, hadText);
  } else if (r.depth == 2) {
    r.inHeader = r.inGame = false;
  }
  --r.depth;
}

void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  static_cast<Reader*>(data)->fail("entity declarations are not accepted");
}

void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) {
  static_cast<Reader*>(data)->fail("undefined entity");
}

// Where a DOCTYPE in the prolog names an external DTD, the span of its
// identifier (PUBLIC "p" "s" or SYSTEM "s"), else an empty span. The DTD is
// never read, yet naming one makes expat let references to entities nobody
// declared pass (dropped from attribute values without a word); with the
// identifier blanked out they are the errors they are in a document without
// one. bytes: the prolog's code units, one byte each (see Units).
std::pair<std::size_t, std::size_t> externalDtdIdentifier(std::string_view bytes) {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const auto skipBlanks = [&] {
    while (i < bytes.size() && isAsciiBlank(bytes[i])) ++i;
  };
  const auto skipPast = [&](std::string_view end) {
    const std::size_t at = bytes.find(end, i);
    i = at == none ? bytes.size() : at + end.size();
  };
  for (;;) {
    skipBlanks();
    if (bytes.substr(i).starts_with("<?")) skipPast("?>");
    else if (bytes.substr(i).starts_with("<!--")) skipPast("-->");
    else break;
  }
  if (!bytes.substr(i).starts_with("<!DOCTYPE")) return {0, 0};
  i += 9;
  skipBlanks();
  while (i < bytes.size() && !isAsciiBlank(bytes[i]) && bytes[i] != '>' && bytes[i] != '[') ++i;
  skipBlanks();
  const std::size_t begin = i;
  const std::string_view keyword = bytes.substr(i, 6);
  int literals = keyword == "PUBLIC" ? 2 : keyword == "SYSTEM" ? 1 : 0;
  if (literals == 0) return {0, 0};
  i += 6;
  while (literals-- > 0) {
    skipBlanks();
    if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) return {0, 0};
    const std::size_t close = bytes.find(bytes[i], i + 1);
    if (close == none) return {0, 0};
    i = close + 1;
  }
  return {begin, i};
}

// Hands bytes to the parser in pieces: expat copies what it is given into a
// buffer of its own, which then stays small (and its length is an int).
bool feed(XML_Parser parser, std::string_view bytes, bool last) {
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(piece, bytes.size() - offset);
    const bool end = last && offset + length == bytes.size();
    if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(length), end) == XML_STATUS_ERROR)
      return false;
    offset += length;
  } while (offset < bytes.size());
  return true;
}

// The document's code units as one byte each (a unit past ASCII as 0x80),
// for finding the prolog's parts: the bytes themselves in an ASCII-
// compatible encoding (width 1), else the units of UTF-16 after its
// byte-order mark (width 2, the first unit after the mark at offset 2), as
// far as a prolog reasonably reaches.
struct Units {
  std::string narrow;
  std::size_t width = 1, offset = 0;
  bool bigEndian = false;
};

Units unitsOf(std::string_view bytes) {
  Units units;
  const std::string_view mark = bytes.substr(0, 2);
  if (mark != "\xFF\xFE" && mark != "\xFE\xFF") {
    units.narrow = bytes;
    return units;
  }
  units.width = units.offset = 2;
  units.bigEndian = mark == "\xFE\xFF";
  const std::size_t count = std::min((bytes.size() - 2) / 2, std::size_t{1} << 16);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char first = static_cast<unsigned char>(bytes[2 + 2 * i]);
    const unsigned char second = static_cast<unsigned char>(bytes[3 + 2 * i]);
    const unsigned unit = units.bigEndian ? first << 8 | second : second << 8 | first;
    units.narrow += unit < 0x80 ? static_cast<char>(unit) : '\x80';
  }
  return units;
}

// Feeds the whole document, its external DTD identifier (if any) blanked
// out, line ends kept, so lines count as in the file.
bool feedDocument(XML_Parser parser, std::string_view bytes) {
  const Units units = unitsOf(bytes);
  const auto [begin, end] = externalDtdIdentifier(units.narrow);
  if (end == 0) return feed(parser, bytes, true);
  const std::size_t prologEnd = units.offset + end * units.width;
  std::string prolog(bytes.substr(0, prologEnd));
  for (std::size_t i = begin; i < end; ++i) {
    if (units.narrow[i] == '\n' || units.narrow[i] == '\r') continue;
    const std::size_t at = units.offset + i * units.width;
    prolog[at] = units.width == 2 && units.bigEndian ? '\0' : ' ';
    if (units.width == 2) prolog[at + 1] = units.bigEndian ? ' ' : '\0';
  }
  return feed(parser, prolog, prologEnd == bytes.size()) &&
         (prologEnd == bytes.size() || feed(parser, bytes.substr(prologEnd), true));
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

}  // namespace dat_xml

bool parseXmlDat(std::string_view bytes, Dat& dat, DatError& error) {
  using namespace dat_xml;
  dat = Dat{};
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  Reader reader;
  reader.parser = parser.get();
  reader.dat = &dat;
  reader.error = &error;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
  XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
  if (feedDocument(parser.get(), bytes)) return true;
  if (!reader.failed) {
    const XML_Error code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
    error.line = XML_GetCurrentLineNumber(parser.get());
    error.reason = XML_ErrorString(code);
  }
  dat = Dat{};
  return false;
}

}  // namespace romid
