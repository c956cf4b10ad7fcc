#include "archive/libarchive_api.h"

#include <cstdlib>

#include "diagnostics/warn.h"

#ifdef ROMID_LIBARCHIVE_SONAME
#include "platform/shared_library_posix.h"
#endif

namespace romid {

namespace {

struct Loaded {
  LibArchive table{};
  std::string reason;  // empty when the library is there
};

Loaded load() {
  Loaded loaded;
#ifdef ROMID_LIBARCHIVE_SONAME
  SharedLibrary library(ROMID_LIBARCHIVE_SONAME);
#define ROMID_LIBARCHIVE_LOAD(name) library.find(#name, loaded.table.name);
  ROMID_LIBARCHIVE_FUNCTIONS(ROMID_LIBARCHIVE_LOAD)
#undef ROMID_LIBARCHIVE_LOAD
  loaded.reason = library.reason();
#else
#define ROMID_LIBARCHIVE_LINK(name) loaded.table.name = &::name;
  ROMID_LIBARCHIVE_FUNCTIONS(ROMID_LIBARCHIVE_LINK)
#undef ROMID_LIBARCHIVE_LINK
#endif
  return loaded;
}

const Loaded& loaded() {
  static const Loaded library = load();
  return library;
}

// A library that cannot be loaded is said once, as the run ends: whichever
// thread first needed it, and whenever, the output is the same.
void sayNotLoaded() { warn("cannot load the archive library: %s", loaded().reason.c_str()); }

}  // namespace

const LibArchive* libArchive(std::string& reason) {
  const Loaded& library = loaded();
  static const bool said = !library.reason.empty() && std::atexit(sayNotLoaded) == 0;
  (void)said;
  if (!library.reason.empty()) {
    reason = library.reason;
    return nullptr;
  }
  return &library.table;
}

}  // namespace romid
