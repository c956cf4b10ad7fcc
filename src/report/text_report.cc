/*
 * Shows inspection records as lines of text: accepted ones on standard output, rejected ones as
 * complaints on the error stream. write() picks the stream by the record's status, builds the
 * whole text first, detail lines included, and hands it over in one call. Complaints go through
 * complain(), which flushes standard output first, so lines already written come before them.
 * Rebuild results take two paths: appendArrow() makes lines for destinations that have something
 * to show, and complainOfRebuild() reports the failures afterwards. writeSummaries() then reads
 * each catalogue's tally, so it belongs after the last record.
 */
#include "report/text_report.h"

#include <string>

#include "diagnostics/warn.h"
#include "inspect/summary.h"

namespace romid {

// How names look on standard output is settled once here, from whether the stream is a terminal.
// The stream and the catalogues are held by reference, so both must outlive the report.
TextReport::TextReport(OutputStream& out, Display errorDisplay, const Catalogues& catalogues,
                       bool showDigests)
    : out_(out),
      outDisplay_(out.isTerminal() ? Display::escapeControls : Display::asIs),
      errorDisplay_(errorDisplay),
      catalogues_(catalogues),
      showDigests_(showDigests) {}

void TextReport::complain(const std::string& message) {
  out_.flush();
  // The namespace is needed: a plain complain(message) would find this member and call itself
  // without end.
  romid::complain(message);
}

std::string TextReport::details(const Inspection& inspection, Display display) const {
  std::string lines;
  const auto add = [&](const std::string& text, Display shown) {
    lines += "    ";
    appendDisplayed(lines, text, shown);
    lines += '\n';
  };
  if (inspection.digests && showDigests_) add(digestLine(*inspection.digests), display);
  // Verdict i belongs to catalogue i. The second bound keeps the lookup inside catalogues_ when
  // the report was built with fewer catalogues than the record has verdicts.
  for (std::size_t i = 0; i < inspection.verdicts.size() && i < catalogues_.size(); ++i) {
    const Catalogue& catalogue = *catalogues_[i];
    add(verdictText(catalogue.dat, inspection.verdicts[i], catalogue.system), datNames);
    // rebuilds runs parallel to verdicts but may be shorter, or empty when nothing is rebuilt,
    // hence the test of its own before indexing.
    if (i < inspection.rebuilds.size())
      for (const RebuildRecord& record : inspection.rebuilds[i])
        appendArrow(lines, "    ", record, display);
  }
  return lines;
}

// "-> PATH" after indent, with its note, for a destination written, found
// there or (a zip's) incomplete.
void TextReport::appendArrow(std::string& lines, std::string_view indent,
                             const RebuildRecord& record, Display display) {
  // Results outside these four have no line here and leave note null, so nothing at all is
  // appended for them. The note of a written destination is the empty string, which is not null
  // and still gives a line.
  const char* note = record.result == RebuildRecord::written        ? ""
                     : record.result == RebuildRecord::alreadyThere ? " (already there)"
                     : record.result == RebuildRecord::dryRun       ? " (dry run)"
                     : record.result == RebuildRecord::incomplete   ? ": incomplete, "
                                                                    : nullptr;
  if (note == nullptr) return;
  lines += indent;
  lines += "-> ";
  appendDisplayed(lines, record.path, display);
  lines += note;
  if (record.result == RebuildRecord::incomplete) lines += record.reason;
  lines += '\n';
}

// The complaint of a destination that could not be written; name is the
// item's (for a zip, its game's).
void TextReport::complainOfRebuild(const std::string& name, const RebuildRecord& record) {
  // Callers pass each record without sorting them first; those that are no complaint end here, so
  // the last branch below is reached only by real failures.
  if (!isComplaint(record.result)) return;
  std::string message;
  appendDisplayed(message, name, errorDisplay_);
  if (record.result == RebuildRecord::unsafeName) {
    message += ": not rebuilt: unsafe name in DAT: \"" + record.reason + "\"";
  } else if (record.result == RebuildRecord::existsDiffers) {
    message += ": not rebuilt: ";
    appendDisplayed(message, record.path, errorDisplay_);
    message += " exists and differs";
  } else {
    message += ": cannot rebuild ";
    appendDisplayed(message, record.path, errorDisplay_);
    message += ": ";
    appendDisplayed(message, record.reason, errorDisplay_);
  }
  complain(message);
}

void TextReport::complainOfRebuilds(const Inspection& inspection) {
  for (const std::vector<RebuildRecord>& records : inspection.rebuilds)
    for (const RebuildRecord& record : records) complainOfRebuild(inspection.name, record);
}

void TextReport::writeRebuilt(const RebuildCounts& counts) {
  std::string line;
  appendDisplayed(line, rebuiltText(counts), outDisplay_);
  out_.write(line + "\n");
}

void TextReport::writeSummaries(bool listMissing, const ZipRecords& zips) {
  for (std::size_t k = 0; k < catalogues_.size(); ++k) {
    const auto& catalogue = catalogues_[k];
    const std::vector<GameAudit> games = catalogue->tally.games();
    std::string text;
    // The line end is added after the text has been made displayable, so it is not itself among
    // the bytes to be escaped.
    appendDisplayed(text, summaryText(catalogue->tally, countGames(games), catalogue->system),
                    datNames);
    text += '\n';
    // With listMissing false the loop does not run at all. games holds one audit per game of the
    // DAT, in the same order, so one index serves both.
    for (std::size_t i = 0; listMissing && i < games.size(); ++i) {
      const std::string line = missingText(catalogue->dat.games[i], games[i]);
      // missingText gives an empty string for a game that is complete or cannot be had; skipping
      // it avoids a blank line.
      if (line.empty()) continue;
      appendDisplayed(text, line, datNames);
      text += '\n';
    }
    if (k < zips.size()) {
      for (const ZipGameRecord& zip : zips[k]) appendArrow(text, "", zip.record, outDisplay_);
    }
    out_.write(text);
    // A second pass over the same zips, after the write: the DAT's lines, arrows included, reach
    // standard output before the first complaint about its zips.
    if (k < zips.size()) {
      for (const ZipGameRecord& zip : zips[k])
        complainOfRebuild(catalogue->dat.games[zip.game], zip.record);
    }
  }
}

// A record's line on standard output, or its complaint on the error stream,
// with its detail lines after it in the same write.
void TextReport::write(const Inspection& inspection) {
  if (inspection.status == InspectionStatus::ok) {
    std::string text = describeHeader(inspection.name, inspection.header,
                                      inspection.size.value_or(-1), outDisplay_)
                           .text;
    text += details(inspection, outDisplay_);
    out_.write(text);
    // Only after the record's own line is written, so that a failed destination is reported below
    // the item it belongs to.
    complainOfRebuilds(inspection);
    return;
  }
  std::string message = complaintText(inspection);
  // The details are made again for the error stream, whose display setting can differ from that of
  // standard output.
  std::string lines = details(inspection, errorDisplay_);
  if (!lines.empty()) {
    lines.pop_back();  // the complaint's own line end ends the last
    message += '\n';
    message += lines;
  }
  complain(message);
  complainOfRebuilds(inspection);
}

std::string TextReport::complaintText(const Inspection& inspection) const {
  std::string message;
  // There is no default, and each status has its case. write() sends ok elsewhere; its case here
  // shares the header description with notRom and badType, whose wording describeHeader chooses.
  switch (inspection.status) {
    case InspectionStatus::ok:
    case InspectionStatus::notRom:
    case InspectionStatus::badType:
      return describeHeader(inspection.name, inspection.header, inspection.size.value_or(-1),
                            errorDisplay_)
          .text;
    case InspectionStatus::unopenable:
      message = "unable to open input file: ";
      appendDisplayed(message, inspection.name, errorDisplay_);
      // complain() ends the message with a line end of its own, so this one produces the empty
      // line that follows this complaint.
      message += '\n';
      break;
    case InspectionStatus::shortHeader:
      message = "error reading NGP header in file: ";
      appendDisplayed(message, inspection.name, errorDisplay_);
      message += " (#" + std::to_string(inspection.headerError) + ")";
      break;
    case InspectionStatus::emptyArchive:
      appendDisplayed(message, inspection.name, errorDisplay_);
      message += ": ";
      appendDisplayed(message, inspection.reason, errorDisplay_);
      break;
    case InspectionStatus::archiveError:
    case InspectionStatus::memberError:
    case InspectionStatus::readError:
      appendDisplayed(message, inspection.name, errorDisplay_);
      message += inspection.status == InspectionStatus::archiveError  ? ": cannot read archive: "
                 : inspection.status == InspectionStatus::memberError ? ": cannot read member: "
                                                                      : ": read error: ";
      // A reason from a library can quote what it read (a member's name).
      appendDisplayed(message, inspection.reason, errorDisplay_);
      break;
  }
  return message;
}

}  // namespace romid
