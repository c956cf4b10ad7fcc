/*
 * Turns each inspection into one ordered JSON object and hands it to the output stream as a single
 * line. Fields appends the keys, small helpers build the nested objects, and jsonRecord joins them
 * in order. prepare makes a line without touching the stream, write does both steps, and
 * writePrepared puts out a line made earlier. Verdicts, rebuild records and zip records are
 * matched to catalogues by index, so these lists must keep the same order. The tallies are read
 * only by writeSummaries, which therefore belongs after the last record.
 */
#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "inspect/summary.h"
#include "platform/utf8.h"
#include "verify/digest.h"

namespace romid {

namespace {

using Json = nlohmann::ordered_json;

// The record's fields, appended in order (each key once, so no lookup).
class Fields {
 public:
  // get_ref throws unless record is already an object, so callers start from Json::object(). The
  // reference points into record, which must outlive this and not be moved from while fields are
  // still added.
  explicit Fields(Json& record) : fields_(record.get_ref<Json::object_t&>()) {}
  template <typename Value>
  void add(const char* key, Value&& value) {
    fields_.emplace_back(key, std::forward<Value>(value));
  }
  // bytes as a JSON string, and key_hex with their hex when they are not
  // UTF-8.
  void addText(const char* key, std::string_view bytes) {
    if (isValidUtf8(bytes)) {
      add(key, bytes);
      return;
    }
    add(key, replaceInvalidUtf8(bytes));
    fields_.emplace_back(std::string(key) + "_hex",
                         lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }

 private:
  Json::object_t& fields_;
};

// An empty archive shares its word with archiveError, so only the reason tells them apart. Without
// a default, compilers can warn about a status that has no word; the empty string is left for
// values outside the enum.
const char* statusWord(InspectionStatus status) {
  switch (status) {
    case InspectionStatus::ok: return "ok";
    case InspectionStatus::unopenable: return "unopenable";
    case InspectionStatus::shortHeader: return "short";
    case InspectionStatus::notRom: return "not_rom";
    case InspectionStatus::badType: return "bad_type";
    case InspectionStatus::archiveError: return "archive_error";
    case InspectionStatus::emptyArchive: return "archive_error";
    case InspectionStatus::memberError: return "member_error";
    case InspectionStatus::readError: return "read_error";
  }
  return "";
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8SequenceAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string text;
  // A lower bound: each replaced byte grows to three, so text may still reallocate.
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8SequenceAt(bytes, i);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the next is tried as a start of its own: E3 82 41 gives two
      // U+FFFD and then A.
      ++i;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

namespace {

// Decides by status alone: a record of these four gets the reason key even when the text is empty,
// and the others go without it even when text is set.
bool hasReason(InspectionStatus status) {
  return status == InspectionStatus::archiveError || status == InspectionStatus::emptyArchive ||
         status == InspectionStatus::memberError || status == InspectionStatus::readError;
}

// The header's fields, for a record whose header was read and judged.
void addHeader(Fields& fields, const Inspection& inspection) {
  const RomHeader& header = inspection.header;
  fields.addText("title", titleOf(header));
  fields.add("catalogue", header.catalogNumber);
  fields.add("version", header.version);
  fields.add("type", header.type);
  fields.add("start_address", header.startAddress);
  // The console is chosen by type alone, with anything but typeColour called mono, so a bad type
  // must leave before that.
  if (inspection.status != InspectionStatus::ok) return;
  fields.add("console", header.type == typeColour ? "colour" : "mono");
  if (inspection.size)
    fields.add("size", *inspection.size);
  else
    fields.add("size", nullptr);
  // An unknown size counts as -1, which the division truncates to 0; 16 * 131072 + 5 bytes give
  // 16.
  fields.add("mbit", inspection.size.value_or(-1) / bytesPerMegabit);
}

void addDigests(Fields& fields, const Digests& d) {
  fields.add("crc32", crc32Hex(d.crc32));
  fields.add("md5", lowerHex(d.md5.data(), d.md5.size()));
  fields.add("sha1", lowerHex(d.sha1.data(), d.sha1.size()));
  fields.add("sha256", lowerHex(d.sha256.data(), d.sha256.size()));
}

// {"path": ..., "result": ..., "reason": ...}: path null for an unsafe
// name, reason null when there is none.
Json rebuildObject(const RebuildRecord& record) {
  Json object = Json::object();
  Fields fields(object);
  if (record.path.empty()) fields.add("path", nullptr);
  else fields.addText("path", record.path);
  fields.add("result", rebuildResultName(record.result));
  if (record.reason.empty()) fields.add("reason", nullptr);
  else fields.addText("reason", record.reason);
  return object;
}

// "rebuild": the destination of the entry the verdict names; "rebuild_also":
// those of the other entries the item matches, in the DAT's order.
void addRebuilds(Fields& fields, const Verdict& verdict, const std::vector<RebuildRecord>& records) {
  if (records.empty()) return;
  // matches and records run in parallel. With matches 4, 7, 9 and rom 7, best is 1: record 1
  // becomes rebuild, and records 0 and 2 go to rebuild_also. Without a hit the first record is
  // taken.
  std::size_t best = 0;
  for (std::size_t k = 0; k < records.size() && k < verdict.matches.size(); ++k)
    if (verdict.matches[k] == verdict.rom) best = k;
  fields.add("rebuild", rebuildObject(records[best]));
  // A single record leaves rebuild_also out instead of writing an empty array.
  if (records.size() < 2) return;
  Json also = Json::array();
  for (std::size_t k = 0; k < records.size(); ++k)
    if (k != best) also.push_back(rebuildObject(records[k]));
  fields.add("rebuild_also", std::move(also));
}

Json datVerdict(const Catalogue& catalogue, const Verdict& verdict,
                const std::vector<RebuildRecord>* rebuilds) {
  Json dat = Json::object();
  Fields fields(dat);
  fields.addText("system", catalogue.system);
  fields.add("match", matchName(verdict.kind));
  if (verdict.kind == MatchKind::none) {
    fields.add("game", nullptr);
    fields.add("rom", nullptr);
  } else {
    const DatRom& rom = catalogue.dat.roms[verdict.rom];
    fields.addText("game", catalogue.dat.games[rom.game]);
    fields.addText("rom", rom.name);
  }
  // A null pointer leaves the rebuild fields out here, an empty list does so in addRebuilds.
  if (rebuilds != nullptr) addRebuilds(fields, verdict, *rebuilds);
  return dat;
}

}  // namespace

std::string jsonRecord(const Inspection& inspection, const Catalogues& catalogues,
                       bool showDigests) {
  Json record = Json::object();
  // An ok record with each _hex sibling, the digests and dat comes to 21 fields. Going past 24
  // would only cost a reallocation, since fields refers to the container and not to its elements.
  record.get_ref<Json::object_t&>().reserve(24);  // no field moves the others
  Fields fields(record);
  fields.addText("name", inspection.name);
  const InspectionStatus status = inspection.status;
  fields.add("status", statusWord(status));
  if (hasReason(status)) fields.addText("reason", inspection.reason);
  if (inspection.archive) fields.addText("archive", *inspection.archive);
  if (inspection.member) fields.addText("member", *inspection.member);
  if (status == InspectionStatus::shortHeader) fields.add("header_error", inspection.headerError);
  if (status == InspectionStatus::ok || status == InspectionStatus::badType)
    addHeader(fields, inspection);
  if (inspection.digests && showDigests) addDigests(fields, *inspection.digests);
  if (!inspection.verdicts.empty()) {
    Json dats = Json::array();
    // verdicts[i] belongs to catalogues[i]. rebuilds may be shorter or empty; past its end a null
    // pointer is passed.
    for (std::size_t i = 0; i < inspection.verdicts.size() && i < catalogues.size(); ++i)
      dats.push_back(datVerdict(*catalogues[i], inspection.verdicts[i],
                                i < inspection.rebuilds.size() ? &inspection.rebuilds[i] : nullptr));
    fields.add("dat", std::move(dats));
  }
  // Without an indent, dump stays on one line and escapes control characters, so a line end inside
  // a name cannot split the record. It throws on a string that is not UTF-8, which is why names
  // and reasons go through addText.
  return record.dump();
}

namespace {

// {"rebuild": {"system": ..., "game": ..., "path": ..., "result": ..., "reason": ...}}
Json zipRecord(const Catalogue& catalogue, const ZipGameRecord& zip) {
  Json object = Json::object();
  Fields fields(object);
  fields.addText("system", catalogue.system);
  fields.addText("game", catalogue.dat.games[zip.game]);
  // Held in a named variable because items() only refers to the object; a temporary would be gone
  // before the loop body ran.
  const Json rebuild = rebuildObject(zip.record);
  for (const auto& [key, value] : rebuild.items()) fields.add(key.c_str(), value);
  Json record = Json::object();
  Fields(record).add("rebuild", std::move(object));
  return record;
}

}  // namespace

void JsonReport::writeRebuilt(const RebuildCounts& c) {
  Json counts = Json::object();
  Fields fields(counts);
  fields.add("written", c.written);
  fields.add("already_there", c.alreadyThere);
  fields.add("differ", c.differ);
  fields.add("unsafe_names", c.unsafeNames);
  fields.add("failed", c.failed);
  fields.add("dry_run", c.dryRun);
  Json record = Json::object();
  Fields(record).add("rebuilt", std::move(counts));
  out_.write(record.dump() + "\n");
}

// Returns a value on each call, which write relies on when it dereferences the result untested.
// The line end is part of the prepared text, so writePrepared adds none.
std::optional<std::string> JsonReport::prepare(const Inspection& inspection) const {
  std::string line = jsonRecord(inspection, catalogues_, showDigests_);
  line += '\n';
  return line;
}

void JsonReport::write(const Inspection& inspection) { out_.write(*prepare(inspection)); }

void JsonReport::writePrepared(const Inspection&, const std::string& prepared) {
  out_.write(prepared);
}

namespace {

// Joins the tally's counts with those of the game audit. games_not_seen is derived: 3 incomplete
// and 5 missing give 8.
Json summaryRecord(const Catalogue& catalogue, const GameCounts& games) {
  const DatTally& tally = catalogue.tally;
  Json summary = Json::object();
  Fields counts(summary);
  counts.addText("system", catalogue.system);
  counts.add("matched", tally.matched);
  counts.add("verified", tally.verified);
  counts.add("bad_dumps", tally.badDumps);
  counts.add("mismatched", tally.mismatched);
  counts.add("not_in_dat", tally.notInDat);
  counts.add("games_not_seen", games.incomplete + games.missing);
  counts.add("games", games.games());
  counts.add("complete", games.complete);
  counts.add("incomplete", games.incomplete);
  counts.add("missing", games.missing);
  counts.add("unreadable", tally.unreadable);
  counts.add("cannot_be_had", games.cannotBeHad);
  Json record = Json::object();
  Fields(record).add("summary", std::move(summary));
  return record;
}

// game is the index of audit in the tally's list and of the name in dat.games, so both must keep
// one order.
Json missingRecord(const Catalogue& catalogue, std::uint32_t game, const GameAudit& audit) {
  Json missing = Json::object();
  Fields line(missing);
  line.addText("missing", catalogue.dat.games[game]);
  line.addText("system", catalogue.system);
  if (audit.state == GameState::incomplete) {
    line.add("have", audit.have);
    line.add("of", audit.of);
  }
  return missing;
}

}  // namespace

void JsonReport::writeSummaries(bool listMissing, const ZipRecords& zips) {
  for (std::size_t k = 0; k < catalogues_.size(); ++k) {
    const auto& catalogue = catalogues_[k];
    const std::vector<GameAudit> games = catalogue->tally.games();
    std::string text = summaryRecord(*catalogue, countGames(games)).dump() + "\n";
    for (std::size_t i = 0; listMissing && i < games.size(); ++i) {
      if (games[i].state != GameState::missing && games[i].state != GameState::incomplete)
        continue;
      text += missingRecord(*catalogue, static_cast<std::uint32_t>(i), games[i]).dump() + "\n";
    }
    // zips may have fewer entries than there are catalogues, and has none by default, so k is
    // checked before zips[k] is touched.
    for (std::size_t z = 0; k < zips.size() && z < zips[k].size(); ++z)
      text += zipRecord(*catalogue, zips[k][z]).dump() + "\n";
    out_.write(text);
  }
}

}  // namespace romid
