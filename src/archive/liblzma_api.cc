/*
 * Fills one table of liblzma functions on the first call, by looking up each name in a shared
 * library or by taking the linked functions' addresses, and gives the same table from then on.
 */
#include "archive/liblzma_api.h"

#ifdef ROMID_LIBLZMA_SONAME
#include "platform/shared_library_posix.h"
#endif

namespace romid {

namespace {

struct Loaded {
  LibLzma table{};
  bool there = false;
};

Loaded load() {
  Loaded loaded;
#ifdef ROMID_LIBLZMA_SONAME
  SharedLibrary library(ROMID_LIBLZMA_SONAME);
#define ROMID_LIBLZMA_LOAD(name) library.find(#name, loaded.table.name);
  ROMID_LIBLZMA_FUNCTIONS(ROMID_LIBLZMA_LOAD)
#undef ROMID_LIBLZMA_LOAD
  loaded.there = library.reason().empty();
#else
#define ROMID_LIBLZMA_LINK(name) loaded.table.name = &::name;
  ROMID_LIBLZMA_FUNCTIONS(ROMID_LIBLZMA_LINK)
#undef ROMID_LIBLZMA_LINK
  loaded.there = true;
#endif
  return loaded;
}

}  // namespace

const LibLzma* libLzma() {
  // A failed load is kept too, and not tried again.
  static const Loaded library = load();
  return library.there ? &library.table : nullptr;
}

}  // namespace romid
