#pragma once
// The inspection of one item gives one value, an Inspection: what was found,
// never how it is shown. The reports (report/) turn it into lines; nothing
// here writes anything, so items can be inspected in any order or at once
// and reported later in the names' order.

#include <cstdint>
#include <optional>
#include <string>

#include "inspect/item.h"
#include "inspect/rom_header.h"

namespace romid {

enum class InspectionStatus {
  ok,            // a plausible dump of a known type: the summary line
  unopenable,    // the name cannot be opened for reading
  shortHeader,   // fewer than 64 bytes: headerError tells which read fell short
  notRom,        // the header fails the validity test
  badType,       // valid, but the type is neither colour nor black and white
  archiveError,  // an archive that cannot be read: reason
  emptyArchive,  // an archive that holds no regular member (reason says so)
  memberError,   // a member of an archive that cannot be read: reason
  readError,     // the item could not be read to its end: reason
};

struct Inspection {
  // The name as given (for a member, ARCHIVE/MEMBER), bytes as they are.
  std::string name;
  InspectionStatus status = InspectionStatus::unopenable;
  // For shortHeader: 1, 2 or 3, as readHeader returns it.
  HeaderStatus headerError = 0;
  // For ok, notRom and badType: the header as read.
  RomHeader header{};
  // For ok: the size in bytes, nullopt when the item has none (a pipe).
  std::optional<std::int64_t> size;
  // For a member of an archive: the archive's name as given and the
  // member's path inside it.
  std::optional<std::string> archive;
  std::optional<std::string> member;
  // For archiveError, memberError and readError: the reason given.
  std::string reason;
};

// Inspects an open item: reads the header from its start, judges it and, for
// an accepted header, takes the size (a rejected one costs no more). The record's name is left to
// the caller. Never fails; never writes.
Inspection inspectItem(Item& item);

// The record of a name that cannot be opened.
Inspection unopenable(std::string name);

}  // namespace romid
