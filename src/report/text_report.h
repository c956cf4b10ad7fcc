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
// After an item's line or complaint, each indented by four spaces, its
// detail lines: its digests when it has them and showDigests (--hash),
//     crc32=HEX md5=HEX sha1=HEX sha256=HEX
// then one verdict line per DAT (verify/dat_index.h, verdictText). They go
// to the stream of the line or complaint they follow, in the same write, so
// each stream read alone makes sense. Standard output is flushed before each
// complaint, and each complaint is written whole in one write, so a combined
// stream keeps the names' order. Names and titles are shown with control
// bytes escaped on whichever stream is a terminal (diagnostics/display.h);
// the games and systems a DAT names, on every stream (a line-per-record
// report cannot hold a control byte).
//
// With a rebuild, each verdict line is followed, among the detail lines, by
// one line per destination written or found there: "    -> PATH",
// "    -> PATH (already there)" or "    -> PATH (dry run)"; each destination
// not written is a complaint after them:
//   romid: NAME: not rebuilt: unsafe name in DAT: "SHOWN"
//   romid: NAME: not rebuilt: PATH exists and differs
//   romid: NAME: cannot rebuild PATH: REASON
//
// At the end, per DAT, its summary line (summaryText) and, when asked, the
// line of each missing or incomplete game (missingText), in the DAT's order;
// with zips, after those lines, one per game of which some ROM matched:
// "-> PATH", "-> PATH (already there)", "-> PATH (dry run)" or
// "-> PATH: incomplete, K of T ROMs", then the complaints (named by the
// game); after a rebuild, the line of its counts (rebuild/rebuild_record.h).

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
  void writeSummaries(bool listMissing, const ZipRecords& zips = {}) override;
  void writeRebuilt(const RebuildCounts& counts) override;
  int finish() override { return out_.finish(); }

 private:
  void complain(const std::string& message);
  // The complaint of a rejected record, without "romid: " and the line end.
  std::string complaintText(const Inspection& inspection) const;
  // The record's detail lines, each indented and ended, shown as display
  // says.
  std::string details(const Inspection& inspection, Display display) const;
  static void appendArrow(std::string& lines, std::string_view indent, const RebuildRecord& record,
                          Display display);
  void complainOfRebuild(const std::string& name, const RebuildRecord& record);
  void complainOfRebuilds(const Inspection& inspection);

  // How the games and systems a DAT names are shown, on every stream.
  static constexpr Display datNames = Display::escapeControls;

  OutputStream& out_;
  Display outDisplay_;
  Display errorDisplay_;
  const Catalogues& catalogues_;
  bool showDigests_;
};

}  // namespace romid
