#pragma once
// The liblzma functions romid calls itself (to read the compressed header a
// 7z keeps at its end), reached through one table like libarchive's
// (libarchive_api.h): loaded by its soname where the build names it
// (ROMID_LIBLZMA_SONAME, the POSIX build) the first time it is needed,
// otherwise the linked functions (the Windows build's static library).
//
// Only the declarations of <lzma.h> are used here; nothing outside
// src/archive/ sees them.

#include <lzma.h>

namespace romid {

#define ROMID_LIBLZMA_FUNCTIONS(X) \
  X(lzma_code) \
  X(lzma_crc32) \
  X(lzma_end) \
  X(lzma_properties_decode) \
  X(lzma_raw_decoder)

struct LibLzma {
#define ROMID_LIBLZMA_MEMBER(name) decltype(&::name) name;
  ROMID_LIBLZMA_FUNCTIONS(ROMID_LIBLZMA_MEMBER)
#undef ROMID_LIBLZMA_MEMBER
};

// The table, loaded once for the whole process (safe from any thread); null
// when the library cannot be loaded (what needs it is then not done).
const LibLzma* libLzma();

}  // namespace romid
