/*
 * Chooses by stream whether control bytes are escaped, then builds the text to show; displayed is
 * appendDisplayed on an empty string.
 */
#include "diagnostics/display.h"

#include "platform/ascii.h"
#include "platform/native_io.h"

namespace romid {

Display displayFor(std::FILE* stream) {
  return isTerminal(stream) ? Display::escapeControls : Display::asIs;
}

void appendDisplayed(std::string& line, std::string_view bytes, Display display) {
  if (display == Display::asIs) {
    line += bytes;
    return;
  }
  for (const char c : bytes) {
    // Where char is signed, 0x80-0xFF would be negative and count as below 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // 0x1B gives \x1b, the high four bits first.
      const char escaped[4] = {'\\', 'x', lowerHexDigit(byte >> 4), lowerHexDigit(byte)};
      line.append(escaped, sizeof escaped);
    } else {
      line += c;
    }
  }
}

std::string displayed(std::string_view bytes, Display display) {
  std::string line;
  appendDisplayed(line, bytes, display);
  return line;
}

}  // namespace romid
