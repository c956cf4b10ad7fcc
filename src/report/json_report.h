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
// Strings are valid UTF-8: a field that is not gets U+FFFD for each byte
// that is not part of a well-formed sequence, and its _hex sibling keeps
// the bytes.

#include <string>
#include <string_view>

#include "report/output_stream.h"
#include "report/report.h"

namespace romid {

class JsonReport final : public Report {
 public:
  explicit JsonReport(OutputStream& out) : out_(out) {}

  void write(const Inspection& inspection) override;
  int finish() override { return out_.finish(); }

 private:
  OutputStream& out_;
};

// The record's JSON object, without the line end.
std::string jsonRecord(const Inspection& inspection);

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// bytes with each byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

}  // namespace romid
