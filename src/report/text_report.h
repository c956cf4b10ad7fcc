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
// stream is a terminal (inspect/summary.h, Display).

#include "inspect/summary.h"
#include "report/output_stream.h"
#include "report/report.h"

namespace romid {

class TextReport final : public Report {
 public:
  // errorIsTerminal: whether the error stream is a terminal.
  TextReport(OutputStream& out, bool errorIsTerminal);

  void write(const Inspection& inspection) override;
  int finish() override { return out_.finish(); }

 private:
  void complain(const std::string& message);

  OutputStream& out_;
  Display outDisplay_;
  Display errorDisplay_;
};

}  // namespace romid
