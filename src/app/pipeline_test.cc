#include "app/pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "support/captured_output.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// How many of the first 1024 descriptors are open.
int openDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += ::fcntl(fd, F_GETFD) != -1;
  return count;
}

// Every path through the loop closes its file; at the end no descriptor is
// left behind whatever the files held.
TEST(InspectFiles, LeavesNoFileOpenOnAnyPath) {
  TempDir dir;
  std::string valid = romImage({.title = "GOOD", .catalogue = 0, .version = 0, .type = 0x00});
  std::string invalid = valid;
  invalid[48] = 1;
  std::string badType = valid;
  badType[35] = 7;
  dir.writeFile("valid.ngp", valid);
  dir.writeFile("invalid.ngp", invalid);
  dir.writeFile("type.ngp", badType);
  dir.writeFile("short.ngp", "0123456789");
  dir.mkdir("folder");

  std::vector<std::string> names = {"romid", "valid.ngp", "invalid.ngp", "type.ngp",
                                    "short.ngp", "folder", "missing.ngp"};
  for (std::size_t i = 1; i < names.size(); ++i) names[i] = dir.path() + "/" + names[i];
  std::vector<char*> list;
  for (std::string& name : names) list.push_back(name.data());
  list.push_back(nullptr);

  const int before = openDescriptors();
  CapturedOutput captured;
  const int status = inspectFiles(static_cast<int>(names.size()), list.data());
  captured.finish();
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(status, 0);
  const std::string& d = dir.path();
  EXPECT_EQ(captured.out, "romid: " + d + "/valid.ngp: \"GOOD\" (#0) Black/White 0 Mbit, Ver 0\n");
  EXPECT_EQ(captured.err, "romid: " + d + "/invalid.ngp: is NOT a valid NGP rom\n"
                               "romid: " + d + "/type.ngp: header has invalid type: 0x7\n"
                               "romid: error reading NGP header in file: " + d + "/short.ngp (#1)\n"
                               "romid: unable to open input file: " + d + "/folder\n\n"
                               "romid: unable to open input file: " + d + "/missing.ngp\n\n");
}

// A FIFO whose writer delivers the header in two parts, the second after a
// pause: the driver must wait for the rest rather than take the first part
// for the whole file.
TEST(InspectFiles, WaitsForAHeaderThatArrivesInParts) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (O_RDWR opens a FIFO without waiting for a
  // reader), so the reader sees "no data yet", never end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string header =
      romImage({.title = "PARTS", .catalogue = 0, .version = 0, .type = 0x00});
  ASSERT_EQ(::write(writer, header.data(), 30), 30);
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(writer, header.data() + 30, 34), 34);
  });

  std::string program = "romid";
  std::string name = fifo;
  char* list[] = {program.data(), name.data(), nullptr};
  CapturedOutput captured;
  inspectFiles(2, list);
  captured.finish();
  rest.join();
  ::close(writer);
  EXPECT_EQ(captured.out, "romid: " + fifo + ": \"PARTS\" (#0) Black/White 0 Mbit, Ver 0\n");
  EXPECT_EQ(captured.err, "");
}

// The README, the manual page and --help say the same about the options:
// each option of the table, with its line of --help, appears in both.
// troff's "\-" is a plain "-" once typeset.
std::string typeset(std::string text) {
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(Documentation, EveryOptionWithItsHelpLine) {
  const std::string readme = readFileBytes(ROMID_SOURCE_DIR "/README.md");
  const std::string manual = typeset(readFileBytes(ROMID_SOURCE_DIR "/doc/romid.1.in"));
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const OptionSpec& spec : optionTable()) {
    SCOPED_TRACE(spec.word);
    std::string synopsis = spec.word;
    if (spec.valueName != nullptr) synopsis.append(" ").append(spec.valueName);
    EXPECT_NE(readme.find("| `" + synopsis + "` | " + spec.help + " |"), std::string::npos)
        << "README's option table";
    EXPECT_NE(manual.find(".B " + std::string(spec.word)), std::string::npos) << "romid(1) OPTIONS";
    EXPECT_NE(manual.find("\n" + std::string(spec.help) + "\n"), std::string::npos) << "romid(1) OPTIONS";
  }
}

}  // namespace
}  // namespace romid
