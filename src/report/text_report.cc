#include "report/text_report.h"

#include <string>

#include "diagnostics/warn.h"
#include "inspect/summary.h"

namespace romid {

TextReport::TextReport(OutputStream& out, Display errorDisplay, const Catalogues& catalogues,
                       bool showDigests)
    : out_(out),
      outDisplay_(out.isTerminal() ? Display::escapeControls : Display::asIs),
      errorDisplay_(errorDisplay),
      catalogues_(catalogues),
      showDigests_(showDigests) {}

void TextReport::complain(const std::string& message) {
  out_.flush();
  romid::complain(message);
}

void TextReport::writeLine(std::string_view indent, const std::string& text) {
  std::string line(indent);
  appendDisplayed(line, text, outDisplay_);
  line += '\n';
  out_.write(line);
}

void TextReport::writeVerification(const Inspection& inspection) {
  if (inspection.digests && showDigests_) writeLine("    ", digestLine(*inspection.digests));
  for (std::size_t i = 0; i < inspection.verdicts.size() && i < catalogues_.size(); ++i) {
    const Catalogue& catalogue = *catalogues_[i];
    std::string lines = "    ";
    appendDisplayed(lines, verdictText(catalogue.dat, inspection.verdicts[i], catalogue.system),
                    outDisplay_);
    lines += '\n';
    if (i >= inspection.rebuilds.size()) {
      out_.write(lines);
      continue;
    }
    // The verdict and where the item went, in one write; then what went wrong.
    for (const RebuildRecord& record : inspection.rebuilds[i]) appendArrow(lines, "    ", record);
    out_.write(lines);
    for (const RebuildRecord& record : inspection.rebuilds[i]) complainOfRebuild(inspection.name, record);
  }
}

void TextReport::appendArrow(std::string& lines, std::string_view indent,
                             const RebuildRecord& record) {
  const char* note = record.result == RebuildRecord::written        ? ""
                     : record.result == RebuildRecord::alreadyThere ? " (already there)"
                     : record.result == RebuildRecord::dryRun       ? " (dry run)"
                                                                    : nullptr;
  if (note == nullptr && record.result != RebuildRecord::incomplete) return;
  lines += indent;
  lines += "-> ";
  appendDisplayed(lines, record.path, outDisplay_);
  lines += note != nullptr ? note : ": incomplete, " + record.reason;
  lines += '\n';
}

void TextReport::complainOfRebuild(const std::string& name, const RebuildRecord& record) {
  std::string message;
  appendDisplayed(message, name, errorDisplay_);
  switch (record.result) {
    case RebuildRecord::unsafeName:
      message += ": not rebuilt: unsafe name in DAT: \"" + record.reason + "\"";
      break;
    case RebuildRecord::existsDiffers:
      message += ": not rebuilt: ";
      appendDisplayed(message, record.path, errorDisplay_);
      message += " exists and differs";
      break;
    case RebuildRecord::failed:
      message += ": cannot rebuild ";
      appendDisplayed(message, record.path, errorDisplay_);
      message += ": ";
      appendDisplayed(message, record.reason, errorDisplay_);
      break;
    default:
      return;
  }
  complain(message);
}

void TextReport::writeRebuilt(const RebuildCounts& counts) { writeLine("", rebuiltText(counts)); }

void TextReport::writeSummaries(bool listMissing) {
  for (const auto& catalogue : catalogues_) {
    writeLine("", summaryText(catalogue->tally, catalogue->system));
    if (!listMissing) continue;
    for (const std::uint32_t game : catalogue->tally.gamesNotSeen())
      writeLine("missing: ", catalogue->dat.games[game]);
  }
}

void TextReport::write(const Inspection& inspection) {
  writeItem(inspection);
  writeVerification(inspection);
}

void TextReport::writeItem(const Inspection& inspection) {
  std::string message;
  switch (inspection.status) {
    case InspectionStatus::ok: {
      const HeaderReport report =
          describeHeader(inspection.name, inspection.header, inspection.size.value_or(-1), outDisplay_);
      out_.write(report.text);
      return;
    }
    case InspectionStatus::notRom:
    case InspectionStatus::badType:
      complain(describeHeader(inspection.name, inspection.header, inspection.size.value_or(-1),
                              errorDisplay_)
                   .text);
      return;
    case InspectionStatus::unopenable:
      message = "unable to open input file: ";
      appendDisplayed(message, inspection.name, errorDisplay_);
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
  complain(message);
}

}  // namespace romid
