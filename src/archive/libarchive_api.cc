#include "archive/libarchive_api.h"

#ifdef ROMID_LIBARCHIVE_SONAME
#include <dlfcn.h>
#endif

namespace romid {

namespace {

struct Loaded {
  LibArchive table{};
  bool ok = false;
  std::string reason;
};

Loaded load() {
  Loaded loaded;
#ifdef ROMID_LIBARCHIVE_SONAME
  // Never unloaded: the table lives as long as the process.
  void* handle = ::dlopen(ROMID_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    loaded.reason = error != nullptr ? error : "cannot load " ROMID_LIBARCHIVE_SONAME;
    return loaded;
  }
#define ROMID_LIBARCHIVE_LOAD(name)                                                       \
  loaded.table.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));        \
  if (loaded.table.name == nullptr) {                                                     \
    loaded.reason = ROMID_LIBARCHIVE_SONAME ": no " #name;                                \
    return loaded;                                                                        \
  }
  ROMID_LIBARCHIVE_FUNCTIONS(ROMID_LIBARCHIVE_LOAD)
#undef ROMID_LIBARCHIVE_LOAD
#else
#define ROMID_LIBARCHIVE_LINK(name) loaded.table.name = &::name;
  ROMID_LIBARCHIVE_FUNCTIONS(ROMID_LIBARCHIVE_LINK)
#undef ROMID_LIBARCHIVE_LINK
#endif
  loaded.ok = true;
  return loaded;
}

}  // namespace

const LibArchive* libArchive(std::string& reason) {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    reason = loaded.reason;
    return nullptr;
  }
  return &loaded.table;
}

}  // namespace romid
