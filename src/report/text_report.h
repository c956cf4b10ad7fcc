#pragma once
// The text report: for each record the summary line on standard output or
// one complaint on the error stream, each exactly as the tool has always
// written them:
//   ok          romid: NAME: "TITLE" (#CATALOGUE) Colour 16 Mbit, Ver 1
//   unopenable  romid: unable to open input file: NAME   (and an empty line)
//   shortHeader romid: error reading NGP header in file: NAME (#N)
//   notRom      romid: NAME: is NOT a valid NGP rom
//   badType     romid: NAME: header has invalid type: 0xTYPE
//   archiveError romid: NAME: cannot read archive: REASON
//   memberError romid: NAME: cannot read member: REASON
//   readError   romid: NAME: read error: REASON
// Standard output is flushed before each complaint, and each complaint is
// written whole in one write, so a combined stream keeps the names' order.
// Names and titles are shown with control bytes escaped on whichever
// stream is a terminal (diagnostics/display.h).
//
// After an item's line or complaint, on standard output, each indented by
// four spaces: its digests when it has them and showDigests (--hash),
//     crc32=HEX md5=HEX sha1=HEX sha256=HEX
// then one verdict line per DAT (verify/dat_index.h, verdictText). At the
// end, per DAT, its summary line (summaryText) and, when asked, one line
// "missing: GAME" per game not seen. Game and system names are shown as
// names are.
//
// With a rebuild, after each verdict line and in the same write, one line
// per destination: "    -> PATH", "    -> PATH (already there)" or
// "    -> PATH (dry run)"; what could not be written is a complaint:
//   romid: NAME: not rebuilt: unsafe name in DAT: "SHOWN"
//   romid: NAME: not rebuilt: PATH exists and differs
//   romid: NAME: cannot rebuild PATH: REASON
// and after the last summary the line of counts (rebuild/rebuild_record.h).

#include "inspect/summary.h"
#include "report/output_stream.h"
#include "report/report.h"
#include "verify/catalogue.h"

namespace romid {

class TextReport final : public Report {
 public:
  // errorDisplay: how names and titles are shown on the error stream;
  // catalogues: the DATs the records' verdicts refer to (and whose tallies
  // writeSummaries shows), in order.
  TextReport(OutputStream& out, Display errorDisplay, const Catalogues& catalogues,
             bool showDigests);

  void write(const Inspection& inspection) override;
  void writeSummaries(bool listMissing) override;
  void writeRebuilt(const RebuildCounts& counts) override;
  int finish() override { return out_.finish(); }

 private:
  void complain(const std::string& message);
  void writeItem(const Inspection& inspection);
  void writeVerification(const Inspection& inspection);
  void writeLine(std::string_view indent, const std::string& text);
  void appendArrow(std::string& lines, std::string_view indent, const RebuildRecord& record);
  void complainOfRebuild(const std::string& name, const RebuildRecord& record);

  OutputStream& out_;
  Display outDisplay_;
  Display errorDisplay_;
  const Catalogues& catalogues_;
  bool showDigests_;
};

}  // namespace romid
