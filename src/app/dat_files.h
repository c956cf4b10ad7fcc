#pragma once
// The DAT files a run audits against, loaded whole before any name is
// looked at. A file is one DAT, unless it is an archive or a lone
// compressed stream (as DATs are passed around): then the members whose
// names end in ".dat" or ".xml" (any case) are the DATs, each on its own,
// in the archive's order, the others passed over; a lone stream is the one
// DAT it holds. A member DAT's name, where it gives none, is the member's.
//
// This is where archives and DATs meet: src/archive/ reads the pack and
// src/verify/ parses what it holds, neither knowing of the other.
//
// Complaints, each ending the loading (status 2 for the caller), shown on a
// terminal as names are (control bytes as \xHH):
//   romid: PATH: cannot read DAT: REASON     (the system's reason)
//   romid: PATH: line L: REASON              (not a DAT)
//   romid: PACK/MEMBER: line L: REASON       (a member that is not a DAT)
//   romid: PACK: cannot read DAT: REASON     (a damaged pack or member, or
//                                            one past the limit below)
//   romid: PACK: no DAT inside

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"

#include "platform/file_system.h"
#include "verify/catalogue.h"

namespace romid {

// Appends the catalogues of the DATs at paths, in order; false after the
// first complaint. workers: threads besides the calling one that may parse
// pieces of a big XML DAT (see parseDat).
bool loadCatalogues(const std::vector<std::string>& paths, FileSystem& fileSystem,
                    Catalogues& catalogues, unsigned workers = 0);

// The DATs of bytes, the contents of the file at path, appended to
// catalogues as loadCatalogues takes them; false with complaint (without
// "romid: ") when they are not. limit: the most bytes decompressed to read
// a pack's DATs, and again to pass over its other members; past it the pack
// cannot be read ("too much data..."). workers: as loadCatalogues takes them.
bool loadDat(const std::string& path, std::string_view bytes, Catalogues& catalogues,
             std::string& complaint, std::uint64_t limit = sequentialBudget, unsigned workers = 0);

// True when a member's path names a DAT: it ends in ".dat" or ".xml", in any
// case.
bool isDatMemberName(const std::string& path);

}  // namespace romid
