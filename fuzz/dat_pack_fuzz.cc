// Fuzzes the loading of a DAT file as a run takes it: the input is the
// file's bytes, a DAT of any form or an archive or compressed stream of
// DATs. The load gives every DAT of it or a complaint, never both and never
// neither; each catalogue it gives is whole (every ROM in one of its games).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/dat_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace romid;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Catalogues catalogues;
  std::string complaint;
  // A small limit: what is tested is the limit, not the machine's memory.
  const bool loaded = loadDat("fuzz.zip", bytes, catalogues, complaint, std::uint64_t{1} << 22);
  fuzz::check(loaded == complaint.empty());
  fuzz::check(!loaded || !catalogues.empty());
  for (const auto& catalogue : catalogues) {
    fuzz::check(!catalogue->system.empty());
    for (const DatRom& rom : catalogue->dat.roms) fuzz::check(rom.game < catalogue->dat.games.size());
  }
  return 0;
}
