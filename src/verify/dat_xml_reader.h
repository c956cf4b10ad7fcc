#pragma once
// The frame both XML forms of a DAT share (internal to src/verify/): the
// elements of a parsed piece of the document are read into the catalogue,
// and the first fault is kept with its offset in the document. The root
// element picks the form; each form reads the elements below it.

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "verify/dat.h"

namespace romid::dat_xml {

constexpr std::size_t noFault = std::string_view::npos;

struct Reader {
  Dat* dat = nullptr;

  enum class Form { unknown, datafile, softwareList };
  Form form = Form::unknown;

  // Where the piece being read starts in the document: a node's offset in
  // the piece, plus shift, is its offset in the document.
  std::ptrdiff_t shift = 0;

  // The first fault: its offset in the document (noFault for none) and why.
  std::size_t faultAt = noFault;
  std::string reason;

  bool failed() const { return faultAt != noFault; }
  // Keeps the first fault, at node.
  void fail(const pugi::xml_node& node, std::string why);

  // Reads a rom element into a ROM of the game last kept and keeps it; in a
  // software list a rom without a name is passed over.
  void readRom(const pugi::xml_node& rom);
};

// Whether name (an element's or an attribute's) is literal.
inline bool named(const char* name, std::string_view literal) {
  for (const char c : literal)
    if (*name++ != c) return false;
  return *name == '\0';
}

// Whether a rom's attribute key may be one the catalogue reads (name, size,
// status and the digests), by its first letter.
inline bool isKeptKey(const char* key) {
  return *key == 'n' || *key == 's' || *key == 'c' || *key == 'm';
}

// The text of element and of the elements within it, trimmed of leading
// and trailing blanks.
std::string elementText(const pugi::xml_node& element);

// The software-list form: its root's attributes, and one element below the
// root (a software, else passed over).
void readSoftwareListRoot(Reader& reader, const pugi::xml_node& root);
void readSoftwareListChild(Reader& reader, const pugi::xml_node& child);

}  // namespace romid::dat_xml
