#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "inspect/summary.h"
#include "verify/digest.h"

namespace romid {

namespace {

using Json = nlohmann::ordered_json;

// The length of the well-formed UTF-8 sequence at bytes[i], 0 when none
// starts there.
std::size_t sequenceAt(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - i < length) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return length;
}

// The record's fields, appended in order (each key once, so no lookup).
class Fields {
 public:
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
    const std::size_t length = sequenceAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequenceAt(bytes, i);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      ++i;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

std::string jsonRecord(const Inspection& inspection, const Catalogues& catalogues,
                       bool showDigests) {
  Json record = Json::object();
  record.get_ref<Json::object_t&>().reserve(24);  // no field moves the others
  Fields fields(record);
  fields.addText("name", inspection.name);
  const InspectionStatus status = inspection.status;
  fields.add("status", statusWord(status));
  if (status == InspectionStatus::archiveError || status == InspectionStatus::emptyArchive ||
      status == InspectionStatus::memberError || status == InspectionStatus::readError)
    fields.addText("reason", inspection.reason);
  if (inspection.archive) fields.addText("archive", *inspection.archive);
  if (inspection.member) fields.addText("member", *inspection.member);
  if (status == InspectionStatus::shortHeader) fields.add("header_error", inspection.headerError);
  if (status == InspectionStatus::ok || status == InspectionStatus::badType) {
    const RomHeader& header = inspection.header;
    fields.addText("title", titleOf(header));
    fields.add("catalogue", header.catalogNumber);
    fields.add("version", header.version);
    fields.add("type", header.type);
    fields.add("start_address", header.startAddress);
  }
  if (status == InspectionStatus::ok) {
    fields.add("console", inspection.header.type == typeColour ? "colour" : "mono");
    if (inspection.size)
      fields.add("size", *inspection.size);
    else
      fields.add("size", nullptr);
    fields.add("mbit", inspection.size.value_or(-1) / bytesPerMegabit);
  }
  if (inspection.digests && showDigests) {
    const Digests& d = *inspection.digests;
    fields.add("crc32", crc32Hex(d.crc32));
    fields.add("md5", lowerHex(d.md5.data(), d.md5.size()));
    fields.add("sha1", lowerHex(d.sha1.data(), d.sha1.size()));
    fields.add("sha256", lowerHex(d.sha256.data(), d.sha256.size()));
  }
  if (!inspection.verdicts.empty()) {
    Json dats = Json::array();
    for (std::size_t i = 0; i < inspection.verdicts.size() && i < catalogues.size(); ++i) {
      const Catalogue& catalogue = *catalogues[i];
      const Verdict& verdict = inspection.verdicts[i];
      Json dat = Json::object();
      Fields datFields(dat);
      datFields.addText("system", catalogue.system);
      datFields.add("match", matchName(verdict.kind));
      if (verdict.kind == MatchKind::none) {
        datFields.add("game", nullptr);
        datFields.add("rom", nullptr);
      } else {
        const DatRom& rom = catalogue.dat.roms[verdict.rom];
        datFields.addText("game", catalogue.dat.games[rom.game]);
        datFields.addText("rom", rom.name);
      }
      if (i < inspection.rebuilds.size() && !inspection.rebuilds[i].empty())
        datFields.add("rebuild", rebuildObject(inspection.rebuilds[i].front()));
      dats.push_back(std::move(dat));
    }
    fields.add("dat", std::move(dats));
  }
  return record.dump();
}

std::optional<std::string> JsonReport::prepare(const Inspection& inspection) const {
  std::string line = jsonRecord(inspection, catalogues_, showDigests_);
  line += '\n';
  return line;
}

void JsonReport::write(const Inspection& inspection) { out_.write(*prepare(inspection)); }

void JsonReport::writePrepared(const Inspection&, const std::string& prepared) {
  out_.write(prepared);
}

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

void JsonReport::writeSummaries(bool listMissing) {
  for (const auto& catalogue : catalogues_) {
    const DatTally& tally = catalogue->tally;
    const std::vector<std::uint32_t> notSeen = tally.gamesNotSeen();
    Json summary = Json::object();
    Fields counts(summary);
    counts.addText("system", catalogue->system);
    counts.add("matched", tally.matched);
    counts.add("verified", tally.verified);
    counts.add("bad_dumps", tally.badDumps);
    counts.add("mismatched", tally.mismatched);
    counts.add("not_in_dat", tally.notInDat);
    counts.add("games_not_seen", notSeen.size());
    Json record = Json::object();
    Fields(record).add("summary", std::move(summary));
    out_.write(record.dump() + "\n");
    if (!listMissing) continue;
    for (const std::uint32_t game : notSeen) {
      Json missing = Json::object();
      Fields line(missing);
      line.addText("missing", catalogue->dat.games[game]);
      line.addText("system", catalogue->system);
      out_.write(missing.dump() + "\n");
    }
  }
}

}  // namespace romid
