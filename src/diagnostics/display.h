#pragma once
// How names and titles are shown on a stream. On a terminal each byte
// 0x00-0x1F and 0x7F becomes \xHH (two lower-case hex digits), so a name or
// a title cannot move the cursor, rewrite earlier lines or change the
// terminal's settings; every other byte, the backslash included, is copied
// as it is (so Windows paths, UTF-8 and Shift-JIS names stay readable).
// Files and pipes get every byte as it is.

#include <cstdio>
#include <string>
#include <string_view>

namespace romid {

enum class Display { asIs, escapeControls };

// escapeControls when stream is a terminal, else asIs.
Display displayFor(std::FILE* stream);

// Appends bytes to line as display asks.
void appendDisplayed(std::string& line, std::string_view bytes, Display display);

// bytes as display asks.
std::string displayed(std::string_view bytes, Display display);

}  // namespace romid
