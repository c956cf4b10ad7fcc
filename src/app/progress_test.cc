#include "app/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace romid {
namespace {

std::string contents(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  std::fseek(stream, 0, SEEK_END);
  return text;
}

TEST(Progress, DrawsWhenDueEscapesAndErasesBeforeOtherLines) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Progress progress(stream, true);
    progress.reading("dir/\x1b[2Jname.ngp");
    progress.addBytes(1024);
    EXPECT_EQ(contents(stream), "") << "nothing in the first tenth of a second";
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    progress.addBytes(3 * 1024 * 1024);
    const std::string drawn = contents(stream);
    ASSERT_EQ(drawn.rfind("\r0 items, 3.0 MiB, ", 0), 0u) << drawn;
    EXPECT_NE(drawn.find("MiB/s: dir/\\x1b[2Jname.ngp"), std::string::npos) << drawn;
    EXPECT_LE(drawn.size(), 80u);

    progress.suspend();
    const std::string erased = contents(stream);
    EXPECT_EQ(erased, drawn + "\r" + std::string(drawn.size() - 1, ' ') + "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    progress.itemDone();
    EXPECT_EQ(contents(stream), erased) << "never drawn while suspended";
    progress.resume();
    progress.reading(std::string(200, 'n'));
    progress.itemDone();
    const std::string again = contents(stream).substr(erased.size());
    EXPECT_EQ(again.rfind("\r2 items, ", 0), 0u) << again;
    EXPECT_NE(again.find(": ...nnn"), std::string::npos) << "a long name keeps its end";
    EXPECT_LE(again.size(), 80u);
  }
  const std::string final = contents(stream);
  EXPECT_EQ(final.back(), '\r') << "erased at the end";
  std::fclose(stream);

  std::FILE* quiet = std::tmpfile();
  {
    Progress off(quiet, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    off.addBytes(1);
    off.itemDone();
  }
  EXPECT_EQ(contents(quiet), "");
  std::fclose(quiet);
}

}  // namespace
}  // namespace romid
