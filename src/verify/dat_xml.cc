// The XML form, read with expat's streaming parser: only the elements the
// catalogue needs are looked at, the rest pass by.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "verify/dat.h"

namespace romid {

namespace {

struct XmlReader {
  XML_Parser parser = nullptr;
  Dat* dat = nullptr;
  DatError* error = nullptr;
  bool failed = false;
  int depth = 0;           // elements open
  bool inHeader = false;   // inside datafile/header
  bool inSystemName = false;  // inside datafile/header/name
  bool inGame = false;     // inside datafile/game (or machine)

  void fail(std::string reason) {
    if (failed) return;
    failed = true;
    error->line = XML_GetCurrentLineNumber(parser);
    error->reason = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }

  void startRom(const XML_Char** attributes) {
    DatRom rom;
    rom.game = static_cast<std::uint32_t>(dat->games.size() - 1);
    bool hasName = false, hasSize = false;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view key = a[0], value = a[1];
      std::string reason;
      if (key == "name") {
        rom.name = value;
        hasName = true;
      } else if (key == "size") {
        reason = dat_fields::setSize(rom, value);
        hasSize = true;
      } else if (key == "status") {
        reason = dat_fields::setStatus(rom, value);
      } else if (dat_fields::isDigestKey(key)) {
        reason = dat_fields::setDigest(rom, key, value);
      }
      if (!reason.empty()) return fail(reason);
    }
    if (!hasName) return fail("rom without a name");
    if (!hasSize) return fail("rom without a size");
    dat->roms.push_back(std::move(rom));
  }

  void start(const XML_Char* element, const XML_Char** attributes) {
    const std::string_view name = element;
    ++depth;
    if (depth == 1) {
      if (name != "datafile") fail("the root element is not datafile");
    } else if (depth == 2) {
      if (name == "header") {
        inHeader = true;
      } else if (name == "game" || name == "machine") {
        const XML_Char* gameName = nullptr;
        for (const XML_Char** a = attributes; *a != nullptr; a += 2)
          if (std::strcmp(a[0], "name") == 0) gameName = a[1];
        if (gameName == nullptr) return fail(std::string(name) + " without a name");
        dat->games.emplace_back(gameName);
        inGame = true;
      }
    } else if (depth == 3) {
      if (inHeader && name == "name") {
        // Text is asked for only here: elsewhere expat need not hand it on.
        inSystemName = true;
        dat->system.clear();
        XML_SetCharacterDataHandler(parser, onText);
      } else if (inGame && name == "rom") {
        startRom(attributes);
      }
    }
  }

  void end() {
    if (depth == 2) inHeader = inGame = false;
    if (depth == 3 && inSystemName) {
      inSystemName = false;
      XML_SetCharacterDataHandler(parser, nullptr);
    }
    --depth;
  }

  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    static_cast<XmlReader*>(data)->dat->system.append(text, static_cast<std::size_t>(length));
  }
};

void XMLCALL onStart(void* data, const XML_Char* element, const XML_Char** attributes) {
  static_cast<XmlReader*>(data)->start(element, attributes);
}

void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<XmlReader*>(data)->end(); }

void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  static_cast<XmlReader*>(data)->fail("entity declarations are not accepted");
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool parseXmlDat(std::string_view bytes, Dat& dat, DatError& error) {
  dat = Dat{};
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  XmlReader reader;
  reader.parser = parser.get();
  reader.dat = &dat;
  reader.error = &error;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);

  // Fed in pieces: expat copies what it is given into a buffer of its own,
  // which then stays small (and its length is an int).
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(piece, bytes.size() - offset);
    const bool last = offset + length == bytes.size();
    if (XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(length), last) ==
        XML_STATUS_ERROR) {
      if (!reader.failed) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
        error.line = XML_GetCurrentLineNumber(parser.get());
        error.reason = XML_ErrorString(code);
      }
      dat = Dat{};
      return false;
    }
    offset += length;
  } while (offset < bytes.size());
  return true;
}

}  // namespace romid
