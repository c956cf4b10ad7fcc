#pragma once
// One DAT as a run audits against it: the catalogue, its index, the name
// shown for it and the tally of the verdicts it gave.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "verify/dat.h"
#include "verify/dat_index.h"

namespace romid {

struct Catalogue {
  Catalogue(Dat parsed, std::string shownName)
      : system(std::move(shownName)), dat(std::move(parsed)), index(dat), tally(dat) {}
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  std::string system;  // the header's name, else the file's name
  Dat dat;
  DatIndex index;
  DatTally tally;
};

using Catalogues = std::vector<std::unique_ptr<Catalogue>>;

// The catalogue held by bytes, the contents of the DAT file at path; null,
// with message "line L: REASON", when bytes are not a DAT. workers: as
// parseDat takes them.
std::unique_ptr<Catalogue> makeCatalogue(std::string_view path, std::string_view bytes,
                                         std::string& message, unsigned workers = 0);

}  // namespace romid
