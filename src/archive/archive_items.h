#pragma once
// The item stage for archives: a file that turns out to be an archive gives
// one item per regular member, each inspected as a file is (inspect/), its
// record named ARCHIVE/MEMBER.

#include <string>

#include "archive/archive_reader.h"
#include "inspect/inspection.h"
#include "inspect/item.h"

namespace romid {

// file: opened by name, its start already read, nothing else yet. When the
// start is not a header romid accepts (a dump is a dump, whatever its first
// bytes), mayBeArchive takes it (or it starts with zero bytes only and has an
// ISO 9660 signature at byte 32769) and the library reads the file, hands emit,
// in the archive's order, one record per member (name ARCHIVE/MEMBER, archive and member
// set; a member that cannot be read gets memberError with the library's
// reason), or archiveError with the reason when the archive cannot be read
// on (after the members read until then), or emptyArchive when it holds no
// regular member; then returns true. Returns false, having emitted nothing,
// when the file is not an archive: the caller inspects it as a file (a
// plain dump costs no system call here). Members are handed on as they are
// read; the file stays the caller's to close.
// Each member's inspection runs step (inspect/inspection.h), if any.
bool inspectArchive(const std::string& name, FileItem& file, const InspectionSink& emit,
                    const InspectionStep& step = {});

}  // namespace romid
