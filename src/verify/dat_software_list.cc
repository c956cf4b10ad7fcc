// The software-list form: each software is a game, named by its
// description (else its short name), whose ROMs are the named rom elements
// of its parts' data areas.
#include "verify/dat_xml_reader.h"

namespace romid::dat_xml {

void startSoftwareListRoot(Reader& reader, const XML_Char** attributes) {
  const XML_Char* name = attribute(attributes, "name");
  const XML_Char* description = attribute(attributes, "description");
  if (name != nullptr) reader.dat->listName = name;
  reader.dat->system = description != nullptr && *description != '\0' ? description
                       : name != nullptr                                ? name
                                                                        : "";
}

void startSoftwareListElement(Reader& reader, std::string_view name, const XML_Char** attributes) {
  switch (reader.depth) {
    case 2: {
      if (name != "software") return;
      const XML_Char* shortName = attribute(attributes, "name");
      if (shortName == nullptr || *shortName == '\0') return reader.fail(dat_fields::gameWithoutName);
      reader.dat->games.emplace_back(shortName);
      reader.dat->shortNames.emplace_back(shortName);
      reader.inGame = true;
      return;
    }
    case 3:
      if (!reader.inGame) return;
      if (name == "description") reader.collectText(reader.description);
      if (name == "part") reader.inPart = true;
      return;
    case 4:
      reader.inDataArea = reader.inPart && name == "dataarea";
      return;
    case 5:
      if (reader.inDataArea && name == "rom") reader.startRom(attributes);
      return;
    default:
      return;
  }
}

void endSoftwareListElement(Reader& reader, bool hadText) {
  if (reader.depth == 2) {
    reader.inGame = false;
  } else if (reader.depth == 3) {
    reader.inPart = false;
    if (hadText && reader.inGame && !reader.description.empty())
      reader.dat->games.back() = reader.description;
  } else if (reader.depth == 4) {
    reader.inDataArea = false;
  }
}

}  // namespace romid::dat_xml
