#pragma once
// The JSON Lines report (--json): one JSON object per record on standard
// output, one a line, in the records' order, valid or not; nothing goes to
// the error stream for a rejected item. A stable interface for scripts;
// fields in this order, each only where it applies:
//   name          the name as given
//   name_hex      when name is not valid UTF-8: its exact bytes, lower-case hex
//   status        "ok", "unopenable", "short", "not_rom", "bad_type",
//                 "archive_error", "member_error", "read_error"
//   reason        for the last three: the reason given
//   archive, member (with archive_hex, member_hex): for a member of an archive
//   header_error  for "short": 1, 2 or 3
//   title (title_hex), catalogue, version, type, start_address
//                 for "ok" and "bad_type": the title bytes up to the first
//                 zero byte, the catalogue number, the version, the type byte
//                 and the start address, as integers
//   console, size, mbit
//                 for "ok": "colour" or "mono", the size in bytes (null when
//                 it cannot be taken, as on a pipe) and the megabits
//   crc32, md5, sha1, sha256
//                 with --hash, for an item read to its end: lower-case hex
//   dat           with --dat: one object per DAT, in the order given:
//                 system, match ("verified", "good", "bad_dump", "mismatch",
//                 "none"), game and rom (the entry matched or contradicted;
//                 null for "none")
// After the records, per DAT, {"summary": {"system", "matched", "verified",
// "bad_dumps", "mismatched", "not_in_dat", "games_not_seen" (incomplete and
// missing), "games", "complete", "incomplete", "missing", "unreadable",
// "cannot_be_had"}} and, with --missing, in the DAT's order, {"missing":
// GAME, "system": SYSTEM} for each missing game and {"missing": GAME,
// "system": SYSTEM, "have": K, "of": T} for each incomplete one.
// Strings are valid UTF-8: a field that is not gets U+FFFD for each byte
// that is not part of a well-formed sequence, and its _hex sibling keeps
// the bytes.

#include <string>
#include <string_view>

#include "report/output_stream.h"
#include "report/report.h"
#include "verify/catalogue.h"

namespace romid {

class JsonReport final : public Report {
 public:
  // catalogues: the DATs the records' verdicts refer to; showDigests: --hash.
  JsonReport(OutputStream& out, const Catalogues& catalogues, bool showDigests)
      : out_(out), catalogues_(catalogues), showDigests_(showDigests) {}

  void write(const Inspection& inspection) override;
  std::optional<std::string> prepare(const Inspection& inspection) const override;
  void writePrepared(const Inspection& inspection, const std::string& prepared) override;
  void writeSummaries(bool listMissing, const ZipRecords& zips = {}) override;
  void writeRebuilt(const RebuildCounts& counts) override;
  int finish() override { return out_.finish(); }

 private:
  OutputStream& out_;
  const Catalogues& catalogues_;
  bool showDigests_;
};

// The record's JSON object, without the line end; the digests with
// showDigests, a dat field when there are catalogues.
std::string jsonRecord(const Inspection& inspection, const Catalogues& catalogues = {},
                       bool showDigests = false);

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// bytes with each byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

}  // namespace romid
