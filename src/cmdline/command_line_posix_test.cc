// The POSIX command-line source, and response files on a real disk: what
// only a real directory and a pipe show.
#include "cmdline/command_line_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/environment_posix.h"
#include "platform/file_system_posix.h"
#include "support/fake_environment.h"
#include "support/memory_file_system.h"
#include "support/run_binary.h"
#include "support/word_lists.h"

namespace romid {
namespace {

// Tests the source by itself first, then the same arguments through the whole gathering, where the
// marks take effect.
TEST(PosixSource, ExistingNamesAreTakenAsTheyStand) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("[x].ngp");
  fileSystem.addFile("@notes.ngp", "never read");
  fileSystem.addFile("x.ngp");
  fileSystem.addDirectory("dir");
  std::vector<std::string> args = {"romid", "[x].ngp", "@notes.ngp", "*.ngp", "dir", "@missing", "y.ngp"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not be changed or destroyed while a
  // source uses argv.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  PosixCommandLineSource source(static_cast<int>(args.size()), argv.data(), fileSystem);
  CommandLine line = source.readCommandLine();
  EXPECT_EQ(wordsOf(line.words), (Words{{"[x].ngp", true},
                                        {"@notes.ngp", true},
                                        {"*.ngp", false},
                                        {"dir", true},
                                        {"@missing", false},
                                        {"y.ngp", false}}));
  EXPECT_TRUE(line.prependName);
  EXPECT_TRUE(line.offerWildcards);
  // The name depends on the test binary that is running, so it is only checked for being there and
  // is reused as the expected entry 0 below.
  EXPECT_FALSE(line.programName.empty());

  PosixCommandLineSource again(static_cast<int>(args.size()), argv.data(), fileSystem);
  // "@notes.ngp" and "[x].ngp" appear twice: once as marked words and once among the three matches
  // of "*.ngp". The file's two words are missing from both places, since a marked word is not read
  // and matches are found only after response files are done.
  EXPECT_EQ(entriesOf(gatherArguments(again, fileSystem, FakeEnvironment())),
            (std::vector<std::string>{line.programName, "[x].ngp", "@notes.ngp", "@notes.ngp", "[x].ngp", "x.ngp", "dir",
                                      "@missing", "y.ngp"}));
}

TEST(RealDisk, DirectoriesStayAndPipesAreReadToTheEnd) {
  TempDir temp;
  temp.mkdir("dir");
  temp.writeFile("list", "one \"two three\"\n");
  const std::string fifo = temp.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big;
  // The words add up to 198890 bytes, so the reader has to read many times and carry on until the
  // end of the pipe.
  for (int i = 0; i < 30000; ++i) {  // more than a pipe buffer
    big += 'w';
    big += std::to_string(i);
    big += ' ';
  }
  // Opening a pipe for writing waits until someone opens it for reading, which happens inside
  // gatherArguments, so the writer needs a thread of its own.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    // write may take only part of the bytes, so the loop goes on from where it stopped. Closing
    // the descriptor afterwards gives the reader its end of file.
    for (std::size_t done = 0; done < big.size();) {
      ssize_t n = ::write(fd, big.data() + done, big.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  PosixFileSystem fileSystem;
  PosixEnvironment environment;
  // The paths stand unquoted in the text, so a blank in the temporary directory's path would split
  // them.
  TextSource source("@" + temp.path() + "/dir @" + temp.path() + "/list @" + fifo);
  std::vector<std::string> entries = entriesOf(gatherArguments(source, fileSystem, environment));
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  writer.join();
  // The four are the program name, the unchanged directory word and the two words from list.
  ASSERT_EQ(entries.size(), 4u + 30000u);
  EXPECT_EQ(entries[1], "@" + temp.path() + "/dir");
  EXPECT_EQ(entries[2], "one");
  EXPECT_EQ(entries[3], "two three");
  EXPECT_EQ(entries[4], "w0");
  EXPECT_EQ(entries.back(), "w29999");
}

}  // namespace
}  // namespace romid
