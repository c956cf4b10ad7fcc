#include "inspect/summary.h"

#include <cstdio>
#include <cstring>

#include "inspect/driver.h"

namespace romid {

namespace {

constexpr std::uint8_t typeColour = 0x10;
constexpr std::uint8_t typeBlackWhite = 0x00;

}  // namespace

bool isValidRom(const RomHeader& header) {
  const unsigned char first = header.title[0];
  return first >= 0x20 && first <= 0x7E && header.startAddress > 0x1FFFFFu &&
         header.reserved[0] == 0 && header.reserved[1] == 0;
}

HeaderReport describeHeader(const char* name, const RomHeader& header, std::int64_t size) {
  HeaderReport report;
  if (!isValidRom(header)) {
    report.text = std::string(name) + ": is NOT a valid NGP rom";
    return report;
  }
  if (header.type != typeColour && header.type != typeBlackWhite) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(header.type));
    report.text = std::string(name) + ": header has invalid type: 0x" + hex;
    return report;
  }
  const char* title = reinterpret_cast<const char*>(header.title);
  const std::size_t titleLength = strnlen(title, sizeof header.title);
  report.accepted = true;
  report.text = std::string("romid: ") + name + ": \"" + std::string(title, titleLength) +
                "\" (#" + std::to_string(static_cast<unsigned>(header.catalogNumber)) + ") " +
                (header.type == typeColour ? "Colour" : "Black/White") + " " +
                std::to_string(size / bytesPerMegabit) + " Mbit, Ver " +
                std::to_string(static_cast<unsigned>(header.version)) + "\n";
  return report;
}

void reportHeader(const char* name, const RomHeader& header, std::int64_t size) {
  const HeaderReport report = describeHeader(name, header, size);
  if (report.accepted)
    std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  else
    warn("%s", report.text.c_str());
}

}  // namespace romid
