#pragma once
// The fixdat: after a run, an XML DAT (the datafile form) of what the run
// did not find, for trading. It holds every game of the run's DATs that is
// missing (with all its ROMs) or incomplete (with the ROMs not had), as the
// DATs' tallies tell (verify/dat_index.h): games that cannot be had are left
// out, nodump ROMs never written. The games of each DAT come in its order,
// the DATs in the order given. Each ROM keeps its size, its digests and its
// status (baddump, verified; good is no attribute).
//
// Header: <name> is "SYSTEM (fixdat)" with one DAT, "romid fixdat" with
// several; <description> the systems joined by "; "; <author> romid;
// <version> the tool's; no date, so the same run writes the same bytes.
//
// The XML is well-formed XML 1.0 in UTF-8: &, <, >, " and ' as entities;
// tab, line feed and carriage return as &#9;, &#10;, &#13; (so they survive
// in attributes); every other byte XML 1.0 cannot hold, and every byte that
// is not part of valid UTF-8, as U+FFFD. Read back, it gives the same games,
// their names changed only so.
//
// The file is written as a temporary beside its final name, made before any
// name of the run is looked at, and renamed over that name once it is whole
// and flushed: a killed run leaves the old file or the new one, never part
// of one (and perhaps a stray temporary).
//
// Uses: src/verify/ (the catalogues and their tallies) and the host's file
// services of src/rebuild/target_system.h; used by src/app/.

#include <string>
#include <string_view>

#include "rebuild/target_system.h"
#include "verify/catalogue.h"

namespace romid {

// The fixdat of catalogues as they stand, version being the tool's.
std::string fixdatXml(const Catalogues& catalogues, std::string_view version);

// text as XML 1.0 character data or attribute value, as the contract says.
void appendXmlEscaped(std::string& out, std::string_view text);

class FixdatFile {
 public:
  explicit FixdatFile(TargetSystem& system) : system_(system) {}
  ~FixdatFile();
  FixdatFile(const FixdatFile&) = delete;
  FixdatFile& operator=(const FixdatFile&) = delete;

  // Creates the temporary in path's folder; the reason when it cannot.
  TargetStatus open(const std::string& path);

  // Writes bytes to the temporary, flushes it and renames it over the path;
  // the reason when any step fails (the temporary is then removed).
  TargetStatus commit(const std::string& bytes);

 private:
  void discard();

  TargetSystem& system_;
  TargetHandle folder_, file_;
  std::string temporary_, name_;
};

}  // namespace romid
