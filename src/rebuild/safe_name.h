#pragma once
// Which names taken from a catalogue may become a file or folder name below
// the folder a rebuild writes into. A catalogue is untrusted input: a name
// that could climb out of the folder, name a device or hide in a listing is
// never used as a path.

#include <string>
#include <string_view>

namespace romid {

// The rules of the host the files are written on.
enum class NameRules {
  posix,    // no empty name, ".", "..", '/', '\\', byte 0x00-0x1F or 0x7F, nor over 255 bytes
  windows,  // the same, and none of <>:"|?*, no trailing dot or blank, no device
            // name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an
            // extension, in any case)
};

// The rules of the host romid runs on.
NameRules hostNameRules();

// True when name may be used as one component of a path under those rules.
bool isSafeName(std::string_view name, NameRules rules);

// name with each byte 0x00-0x1F and 0x7F shown as \xHH (two lower-case hex
// digits), every other byte as it is: how an unsafe name is shown on every
// stream.
std::string shownUnsafeName(std::string_view name);

}  // namespace romid
