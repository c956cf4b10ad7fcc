/*
 * Checks jsonRecord by parsing its line back and comparing keys and values. One test runs a table
 * of statuses and compares the exact order of the keys; the other sends byte strings through both
 * the name and the title and checks the replacement text and the hex beside it. Both start from
 * record(), whose header the cases then alter. No catalogues are passed, so the dat field stays
 * out of these records.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace romid {
namespace {

using Json = nlohmann::ordered_json;

// The header is filled whatever the status, so a rejected item that printed header fields would
// show up in its keys. size, archive and member are left for the cases to set.
Inspection record(InspectionStatus status, const std::string& name = "game.ngp") {
  Inspection inspection;
  inspection.name = name;
  inspection.status = status;
  inspection.header.startAddress = 0x200000;
  inspection.header.catalogNumber = 0xFFFF;
  inspection.header.version = 255;
  inspection.header.type = 0x10;
  std::memcpy(inspection.header.title, "PUZZLE", 6);
  return inspection;
}

// The field names of a parsed record, in order.
std::string keysOf(const Json& object) {
  // ordered_json keeps the keys as parsed; the sorting nlohmann::json would hide a wrong order.
  std::string keys;
  for (const auto& item : object.items()) keys += (keys.empty() ? "" : " ") + item.key();
  return keys;
}

TEST(JsonRecord, FieldsInOrderForEveryStatus) {
  struct Case {
    Inspection inspection;
    std::string keys;
    const char* why;
  };
  Inspection ok = record(InspectionStatus::ok);
  // Five bytes over 16 megabits, so mbit has to round down.
  ok.size = 16 * 131072 + 5;
  // size stays unset, as for input whose length cannot be taken.
  Inspection pipe = record(InspectionStatus::ok);
  Inspection mono = record(InspectionStatus::ok);
  mono.header.type = 0x00;
  mono.size = 64;
  Inspection badType = record(InspectionStatus::badType);
  badType.header.type = 0xAB;
  Inspection shortHeader = record(InspectionStatus::shortHeader);
  shortHeader.headerError = 3;
  Inspection member = record(InspectionStatus::memberError, "set.zip/a.ngp");
  member.archive = "set.zip";
  member.member = "a.ngp";
  member.reason = "damaged";
  const std::string header = "title catalogue version type start_address";
  const Case cases[] = {
      {ok, "name status " + header + " console size mbit", "ok: every field"},
      {pipe, "name status " + header + " console size mbit", "ok without a size"},
      {mono, "name status " + header + " console size mbit", "black and white"},
      {badType, "name status " + header, "bad type: header fields, no verdict"},
      {shortHeader, "name status header_error", "short"},
      {record(InspectionStatus::notRom), "name status", "not a ROM"},
      {record(InspectionStatus::unopenable), "name status", "unopenable"},
      {member, "name status reason archive member", "a member that cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string line = jsonRecord(c.inspection);
    // The line end is added by prepare, not by jsonRecord.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const Json parsed = Json::parse(line);
    EXPECT_EQ(keysOf(parsed), c.keys);
  }

  Json parsed = Json::parse(jsonRecord(ok));
  EXPECT_EQ(parsed["name"], "game.ngp");
  EXPECT_EQ(parsed["status"], "ok");
  EXPECT_EQ(parsed["title"], "PUZZLE");
  EXPECT_EQ(parsed["catalogue"], 65535);
  EXPECT_EQ(parsed["version"], 255);
  EXPECT_EQ(parsed["type"], 16);
  EXPECT_EQ(parsed["start_address"], 0x200000);
  EXPECT_EQ(parsed["console"], "colour");
  EXPECT_EQ(parsed["size"], 16 * 131072 + 5);
  EXPECT_EQ(parsed["mbit"], 16);
  parsed = Json::parse(jsonRecord(pipe));
  EXPECT_TRUE(parsed["size"].is_null());
  // -1 / 131072 truncates to 0, so mbit is a number even where size is null.
  EXPECT_EQ(parsed["mbit"], 0);
  EXPECT_EQ(Json::parse(jsonRecord(mono))["console"], "mono");
  EXPECT_EQ(Json::parse(jsonRecord(badType))["type"], 0xAB);
  EXPECT_EQ(Json::parse(jsonRecord(shortHeader))["header_error"], 3);
  EXPECT_EQ(Json::parse(jsonRecord(member))["reason"], "damaged");
}

TEST(JsonRecord, TextThatIsNotUtf8KeepsItsBytesInHex) {
  struct Case {
    std::string bytes;
    std::string shown;  // the string as JSON readers get it
    bool hex;           // a _hex field follows
    const char* why;
  };
  const std::string bad = "\xEF\xBF\xBD";
  // Each case is at most 9 bytes, so it fits the title whole, and name and title can share one
  // expectation. The cut sequence is written as two literals because the A would otherwise be read
  // as another hex digit.
  const Case cases[] = {
      {"plain.ngp", "plain.ngp", false, "ASCII"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, "two-byte UTF-8"},
      {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", false, "three-byte"},
      {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE", false, "four-byte"},
      {"a\"\\\x1b[2J\r\n", "a\"\\\x1b[2J\r\n", false, "quotes, backslash, controls: escaped by JSON"},
      {"\xE9t\xE9", bad + "t" + bad, true, "Latin-1: one U+FFFD per bad byte"},
      {"\x83\x51", bad + "Q", true, "Shift-JIS"},
      {"\xE3\x82" "A", bad + bad + "A", true, "a cut sequence: each of its bytes"},
      {"\xC0\xAF", bad + bad, true, "overlong"},
      {"\xED\xA0\x80", bad + bad + bad, true, "surrogate"},
      {"\xF4\x90\x80\x80", bad + bad + bad + bad, true, "above U+10FFFF"},
      {"\xE3\x82", bad + bad, true, "cut at the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // badType prints the title but no console, size or mbit.
    Inspection inspection = record(InspectionStatus::badType, c.bytes);
    // Clears PUZZLE first: after the two bytes 83 51 the title would otherwise go on with ZZLE.
    std::memset(inspection.header.title, 0, sizeof inspection.header.title);
    std::memcpy(inspection.header.title, c.bytes.data(), std::min<std::size_t>(c.bytes.size(), 12));
    const Json parsed = Json::parse(jsonRecord(inspection));
    EXPECT_EQ(parsed["name"].get<std::string>(), c.shown);
    EXPECT_EQ(parsed.contains("name_hex"), c.hex);
    EXPECT_EQ(parsed["title"].get<std::string>(), c.shown);
    EXPECT_EQ(parsed.contains("title_hex"), c.hex);
    if (c.hex) {
      std::string hex;
      // With a signed char, E9 would be widened to ffffffe9 and cut to ff by the three-byte
      // buffer.
      for (unsigned char byte : c.bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
      }
      // The hex covers the whole string, good bytes included: E9 74 E9 gives e974e9.
      EXPECT_EQ(parsed["name_hex"], hex);
      EXPECT_EQ(parsed["title_hex"], hex);
      // Each _hex key has to come straight after its text.
      EXPECT_EQ(keysOf(parsed), "name name_hex status title title_hex catalogue version type start_address");
    }
  }
}

}  // namespace
}  // namespace romid
