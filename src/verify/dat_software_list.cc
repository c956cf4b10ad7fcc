// The software-list form: each software is a game, named by its
// description (else its short name), whose ROMs are the named rom elements
// of its parts' data areas.
#include "verify/dat_xml_reader.h"

namespace romid::dat_xml {

void readSoftwareListRoot(Reader& reader, const pugi::xml_node& root) {
  const pugi::xml_attribute name = root.attribute("name");
  const pugi::xml_attribute description = root.attribute("description");
  if (name) reader.dat->listName = name.value();
  // A description that is present but empty counts as absent, so the name is taken. With neither
  // attribute the system is left empty, and datSystemName then answers with the file's name.
  reader.dat->system = description && *description.value() != '\0' ? description.value()
                       : name                                       ? name.value()
                                                                    : "";
}

void readSoftwareListChild(Reader& reader, const pugi::xml_node& child) {
  if (!named(child.name(), "software")) return;
  const pugi::xml_attribute shortName = child.attribute("name");
  if (!shortName || *shortName.value() == '\0') return reader.fail(child, dat_fields::gameWithoutName);
  reader.dat->games.emplace_back(shortName.value());
  // Pushed together with the game, so that games[i] and shortNames[i] stay the same software.
  reader.dat->shortNames.emplace_back(shortName.value());
  for (pugi::xml_node element = child.first_child(); element; element = element.next_sibling()) {
    const char* const name = element.name();
    if (named(name, "description")) {
      std::string description = elementText(element);
      // Replaces the short name pushed above. A blank description trims to nothing and leaves that
      // name standing, so the game is not left without one.
      if (!description.empty()) reader.dat->games.back() = std::move(description);
    } else if (named(name, "part")) {
      for (pugi::xml_node area = element.first_child(); area; area = area.next_sibling()) {
        if (!named(area.name(), "dataarea")) continue;
        for (pugi::xml_node rom = area.first_child(); rom; rom = rom.next_sibling()) {
          if (!named(rom.name(), "rom")) continue;
          reader.readRom(rom);
          // Leaves all three loops at the first fault, so no later rom is read after it.
          if (reader.failed()) return;
        }
      }
    }
  }
}

}  // namespace romid::dat_xml
