/*
 * Turns the bytes of a DAT file into a Catalogue, or into null and a message naming the line of
 * the fault.
 */
#include "verify/catalogue.h"

namespace romid {

std::unique_ptr<Catalogue> makeCatalogue(std::string_view path, std::string_view bytes,
                                         std::string& message, unsigned workers) {
  Dat dat;
  DatError error;
  if (!parseDat(bytes, dat, error, workers)) {
    message = "line " + std::to_string(error.line) + ": " + error.reason;
    return nullptr;
  }
  // Taken before the next line moves dat's contents away.
  std::string system = datSystemName(dat, path);
  return std::make_unique<Catalogue>(std::move(dat), std::move(system));
}

}  // namespace romid
