#include "archive/libarchive_api.h"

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

}  // namespace

const LibArchive* libArchive(std::string& reason) {
  static const Loaded loaded = load();
  if (!loaded.reason.empty()) {
    reason = loaded.reason;
    return nullptr;
  }
  return &loaded.table;
}

}  // namespace romid
