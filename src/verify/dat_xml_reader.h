#pragma once
// The frame both XML forms of a DAT share (internal to src/verify/): one
// expat parser fed the file's bytes, the open element depth, the text of the
// few elements whose text a form keeps, and the first fault. The root
// element picks the form; each form's handlers read the elements below it.

#include <expat.h>

#include <string>
#include <string_view>

#include "verify/dat.h"

namespace romid::dat_xml {

struct Reader {
  XML_Parser parser = nullptr;
  Dat* dat = nullptr;
  DatError* error = nullptr;
  bool failed = false;
  int depth = 0;  // elements open, the one being started or ended included

  enum class Form { unknown, datafile, softwareList };
  Form form = Form::unknown;

  // Where each form is (only the flags of the form being read are used).
  bool inHeader = false;    // datafile/header
  bool inGame = false;      // datafile/game, or softwarelist/software
  bool inPart = false;      // softwarelist/software/part
  bool inDataArea = false;  // softwarelist/software/part/dataarea

  // The element whose text is being collected: its depth (0 for none) and
  // where the text goes.
  int textDepth = 0;
  std::string* text = nullptr;
  std::string description;  // a software's description, collected here

  // Keeps the first fault, with the parser's line, and stops the parser.
  void fail(std::string reason);

  // Collects the text of the element just started into into (emptied).
  void collectText(std::string& into);

  // At the end of the element at depth: true when its text was being
  // collected, which is then trimmed of leading and trailing blanks and no
  // longer collected.
  bool endText();

  // Reads a rom element's attributes into a ROM of the game last kept and
  // keeps it; in a software list a rom without a name is passed over.
  void startRom(const XML_Char** attributes);
};

// The value of the attribute named name, null when absent.
const XML_Char* attribute(const XML_Char** attributes, std::string_view name);

// The software-list form's handlers, for elements below the root (depth 2
// and more), and its root's attributes.
void startSoftwareListRoot(Reader& reader, const XML_Char** attributes);
void startSoftwareListElement(Reader& reader, std::string_view name, const XML_Char** attributes);
// hadText: the element ending had its text collected (a description).
void endSoftwareListElement(Reader& reader, bool hadText);

}  // namespace romid::dat_xml
