#pragma once
// The inspection of one item gives one value, an Inspection: what was found,
// never how it is shown. The reports (report/) turn it into lines; nothing
// here writes anything, so items can be inspected in any order or at once
// and reported later in the names' order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/item.h"
#include "inspect/rom_header.h"
#include "rebuild/rebuild_record.h"
#include "verify/dat_index.h"
#include "verify/digest.h"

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
  // When digests were asked for and the item was read to its end.
  std::optional<Digests> digests;
  // With digests and DATs: the verdict of each DAT, in the order given.
  std::vector<Verdict> verdicts;
  // With --rebuild (plain files): for each DAT, in the order given, what was
  // done with each destination its verdict gave (none when it matched none).
  std::vector<std::vector<RebuildRecord>> rebuilds;
  // With --rebuild --zip: the bytes of an item that cannot be read again (a
  // pipe), kept for its zip.
  std::shared_ptr<const std::string> keptBytes;
};

// A step of the inspection beyond the header, run on every item once its
// header is judged: reading the item whole for its digests and DAT verdicts
// (app/verification.h). It may make the record a readError. Steps run for
// items inspected at once, so one must be safe to call from many threads.
using InspectionStep = std::function<void(Item& item, Inspection& inspection)>;

// Where the stages that make records hand each one on, in order.
using InspectionSink = std::function<void(Inspection&&)>;

// Inspects an open item: reads the header from its start, judges it and, for
// an accepted header, takes the size (a rejected one costs no more); then
// runs step, if any,
// whatever the header. The record's name is left to the caller. Never fails;
// never writes.
Inspection inspectItem(Item& item, const InspectionStep& step = {});

// The record of a name that cannot be opened.
Inspection unopenable(std::string name);

}  // namespace romid
