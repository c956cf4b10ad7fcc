// The DOS command-line source from a simulated process through the gathering
// and the driver, over real files in a temporary directory.
#include "cmdline/dos_command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/pipeline.h"
#include "platform/file_system_posix.h"
#include "romid/version.h"
#include "support/captured_output.h"
#include "support/fake_environment.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "support/simulated_dos_process.h"

namespace romid {
namespace {

using Strings = std::vector<std::string>;

// The path the simulated process reports, and below it the form expected as argument 0 when an
// ordinary tail is gathered: lower case with forward slashes. A list taken from a proxy keeps its
// own first entry instead.
const char kProgramPath[] = "C:\\TOOLS\\ROMID.EXE";
const char kProgramName[] = "c:/tools/romid.exe";

// The lines expected for the two ROM files SetUp writes. Sizes are in bits: 131072 bytes * 8 is
// 1048576 bits, so b.ngp is 1 Mbit and a.ngp, twice as long, is 2 Mbit.
const char kAlphaLine[] = "romid: a.ngp: \"ALPHA\" (#5) Colour 2 Mbit, Ver 1\n";
const char kBetaLine[] = "romid: b.ngp: \"BETA\" (#258) Black/White 1 Mbit, Ver 2\n";

std::string openComplaint(const std::string& name) {
  return "romid: unable to open input file: " + name + "\n\n";
}

// Real files in a temporary directory that is the current directory while
// a test runs.
class DosGatherTest : public ::testing::Test {
 protected:
  struct Run {
    Strings arguments;
    bool nullAfterLast = false;
    int status = -1;
    std::string out;
    std::string err;
  };

  // The old directory is saved before chdir so that TearDown can go back to it. list.txt names a
  // file that does not exist and ends in CR LF, so each test that reads it covers both; note.txt
  // is there for *.ngp to pass over.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    savedDirectory_ = buffer;
    dir_.writeFile("a.ngp", romImage({.title = "ALPHA", .catalogue = 5}, 2 * 131072));
    dir_.writeFile("b.ngp", romImage({.title = "BETA", .catalogue = 258, .version = 2, .type = 0x00}, 131072));
    dir_.writeFile("list.txt", "b.ngp missing.ngp\r\n");
    dir_.writeFile("note.txt", "not a rom");
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    process.setProgramPath(kProgramPath);
  }
  void TearDown() override { ASSERT_EQ(chdir(savedDirectory_.c_str()), 0); }

  // Gathers the argument list from the simulated process and hands it to
  // the driver, capturing both output streams.
  Run gatherAndInspect() {
    Run run;
    DosCommandLineSource source(process);
    // The capture starts before the gathering, so output of either step is caught, and finish()
    // comes before out and err are read.
    CapturedOutput output;
    const ArgumentList list = gatherArguments(source, fileSystem_, environment_);
    run.status = inspectFiles(list.count, list.entries);
    output.finish();
    for (int i = 0; i < list.count; ++i) run.arguments.push_back(list.entries[i]);
    // The list has to end as argv does: the entry at index count is null, also when count is 0.
    run.nullAfterLast = list.entries[list.count] == nullptr;
    run.out = output.out;
    run.err = output.err;
    return run;
  }

  SimulatedDosProcess process;

 private:
  TempDir dir_;
  std::string savedDirectory_;
  PosixFileSystem fileSystem_;
  FakeEnvironment environment_;
};

// @list.txt gives b.ngp and missing.ngp, the bare *.ngp gives a.ngp and b.ngp, and the quoted
// pattern stays a literal name. The two names without a file are complained about, yet the status
// is 0.
TEST_F(DosGatherTest, OrdinaryTailPutsTheProgramNameFirstAndExpands) {
  ASSERT_TRUE(process.setCommandTailText("@list.txt *.ngp \"*.ngp\""));
  const Run run = gatherAndInspect();
  EXPECT_EQ(run.arguments, (Strings{kProgramName, "b.ngp", "missing.ngp", "a.ngp", "b.ngp",
                                    "*.ngp"}));
  EXPECT_TRUE(run.nullAfterLast);
  EXPECT_EQ(run.out, std::string(kBetaLine) + kAlphaLine + kBetaLine);
  EXPECT_EQ(run.err, openComplaint("missing.ngp") + openComplaint("*.ngp"));
  EXPECT_EQ(run.status, 0);
}

// The tail gives the count, then the segment and offset in hexadecimal: "1000" is the 0x1000
// passed to placeProxy. Quotes stay part of a word here, so the quoted a.ngp cannot be opened
// while the bare one can.
TEST_F(DosGatherTest, TailProxyReadsResponseFilesButExpandsNothing) {
  ASSERT_TRUE(placeProxy(process, 0x1000, 0,
             {"C:\\ROMID.EXE", "@list.txt", "*.ngp", "a.ngp", "\"a.ngp\""}));
  ASSERT_TRUE(process.setCommandTailText("!proxy 5 1000 0"));
  const Run run = gatherAndInspect();
  EXPECT_EQ(run.arguments, (Strings{"C:\\ROMID.EXE", "b.ngp", "missing.ngp", "*.ngp", "a.ngp",
                                    "\"a.ngp\""}));
  EXPECT_TRUE(run.nullAfterLast);
  EXPECT_EQ(run.out, std::string(kBetaLine) + kAlphaLine);
  EXPECT_EQ(run.err,
            openComplaint("missing.ngp") + openComplaint("*.ngp") + openComplaint("\"a.ngp\""));
  EXPECT_EQ(run.status, 0);
}

// Both proxies are in place and the variable's must win, so "from the tail" may not appear. Its
// value has the same three numbers without the leading !proxy word. Quotes are taken off here:
// "*.ngp" in quotes is kept unexpanded, and 'a.ngp' ignored becomes a.ngp, the text after the
// closing quote being dropped.
TEST_F(DosGatherTest, VariableProxyProcessesQuotesAndExpandsUnmarkedWords) {
  ASSERT_TRUE(placeProxy(process, 0x1000, 0x40,
             {"romid", "*.ngp", "\"*.ngp\"", "@list.txt", "'a.ngp' ignored"}));
  ASSERT_TRUE(placeProxy(process, 0x3000, 0, {"from the tail"}));
  process.setVariable(" !proxy", "5 1000 40");
  ASSERT_TRUE(process.setCommandTailText("!proxy 1 3000 0"));
  const Run run = gatherAndInspect();
  EXPECT_EQ(run.arguments,
            (Strings{"romid", "a.ngp", "b.ngp", "*.ngp", "b.ngp", "missing.ngp", "a.ngp"}));
  EXPECT_TRUE(run.nullAfterLast);
  EXPECT_EQ(run.out, std::string(kAlphaLine) + kBetaLine + kBetaLine + kAlphaLine);
  EXPECT_EQ(run.err, openComplaint("*.ngp") + openComplaint("missing.ngp"));
  EXPECT_EQ(run.status, 0);
}

// With no arguments there is not even a program name, and the driver prints the usage text. rfind
// with position 0 tests for a prefix.
TEST_F(DosGatherTest, ProxyWithCountZeroGivesAnEmptyArgumentList) {
  ASSERT_TRUE(process.setCommandTailText("!proxy 0 0 0"));
  const Run run = gatherAndInspect();
  EXPECT_EQ(run.arguments, Strings{});
  EXPECT_TRUE(run.nullAfterLast);
  EXPECT_EQ(run.out.rfind("romid, ver " ROMID_VERSION, 0), 0u) << "usage text: " << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace romid
