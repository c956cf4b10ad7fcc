/*
 * Decides whether a name can serve as one path component, and renders refused names readably.
 * isSafeName applies the checks both hosts share first, then, under the Windows rules, passes the
 * name to helpers that rely on those checks having run. Only the string itself is examined, not
 * the disk.
 */
#include "rebuild/safe_name.h"

#include <array>

#include "diagnostics/display.h"

namespace romid {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsUpper(std::string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper(name[i]) != word[i]) return false;
  return true;
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, alone or before a dot.
bool isWindowsDevice(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : plain)
    if (equalsUpper(stem, device)) return true;
  // "COM0" is no device because of its digit, "LPT10" because its stem has five characters.
  if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
  return equalsUpper(stem.substr(0, 3), "COM") || equalsUpper(stem.substr(0, 3), "LPT");
}

bool isWindowsSafe(std::string_view name) {
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return false;
  // back() needs a non-empty name, which isSafeName has ensured.
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isWindowsDevice(name);
}

}  // namespace

NameRules hostNameRules() {
#ifdef _WIN32
  return NameRules::windows;
#else
  return NameRules::posix;
#endif
}

bool isSafeName(std::string_view name, NameRules rules) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    // Where char is signed, 0xE3 would otherwise be negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return rules == NameRules::posix || isWindowsSafe(name);
}

std::string shownUnsafeName(std::string_view name) {
  return displayed(name, Display::escapeControls);
}

}  // namespace romid
