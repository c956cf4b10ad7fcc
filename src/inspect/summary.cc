/*
 * Turns a header into one line of text. describeHeader switches on judgeHeader, which asks
 * isValidRom before looking at the type; both complaints return early with accepted still false,
 * and the summary line is built past the switch. Name and title go through appendDisplayed, while
 * the fixed text and line end are appended directly and so are never escaped.
 */
#include "inspect/summary.h"

#include <cstring>

#include "platform/ascii.h"

namespace romid {

bool isValidRom(const RomHeader& header) {
  const unsigned char first = header.title[0];
  return first >= 0x20 && first <= 0x7E && header.startAddress > 0x1FFFFFu &&
         header.reserved[0] == 0 && header.reserved[1] == 0;
}

HeaderVerdict judgeHeader(const RomHeader& header) {
  if (!isValidRom(header)) return HeaderVerdict::notRom;
  if (header.type != typeColour && header.type != typeBlackWhite) return HeaderVerdict::badType;
  return HeaderVerdict::accepted;
}

// The view points into header, which must outlive it; strnlen stops at 12 bytes when no zero byte
// is found.
std::string_view titleOf(const RomHeader& header) {
  const char* title = reinterpret_cast<const char*>(header.title);
  return {title, strnlen(title, sizeof header.title)};
}

HeaderReport describeHeader(std::string_view name, const RomHeader& header, std::int64_t size,
                            Display display) {
  HeaderReport report;
  std::string& text = report.text;
  switch (judgeHeader(header)) {
    case HeaderVerdict::notRom:
      appendDisplayed(text, name, display);
      text += ": is NOT a valid NGP rom";
      return report;
    case HeaderVerdict::badType: {
      appendDisplayed(text, name, display);
      text += ": header has invalid type: 0x";
      // Type 0xAB gives "a" then "b", 0x07 just "7"; the whole byte is passed next, so
      // lowerHexDigit must use its low four bits alone.
      if (header.type >= 0x10) text += lowerHexDigit(header.type >> 4);
      text += lowerHexDigit(header.type);
      return report;
    }
    case HeaderVerdict::accepted:
      break;
  }
  report.accepted = true;
  text = "romid: ";
  appendDisplayed(text, name, display);
  text += ": \"";
  appendDisplayed(text, titleOf(header), display);
  text += "\" (#";
  text += std::to_string(static_cast<unsigned>(header.catalogNumber));
  text += header.type == typeColour ? ") Colour " : ") Black/White ";
  text += std::to_string(size / bytesPerMegabit);
  text += " Mbit, Ver ";
  text += std::to_string(static_cast<unsigned>(header.version));
  text += '\n';
  return report;
}

}  // namespace romid
