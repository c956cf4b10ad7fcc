#include "report/output_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace romid {
namespace {

#if defined(__GLIBC__)

// Each write the stream hands the system, as one piece.
ssize_t recordWrite(void* cookie, const char* bytes, std::size_t size) {
  static_cast<std::vector<std::string>*>(cookie)->emplace_back(bytes, size);
  return static_cast<ssize_t>(size);
}

// Into a file or a pipe, every block written ends at a line end, whatever
// pieces the lines come in; only a line longer than a block is cut, into
// whole blocks. Nothing is lost or reordered.
TEST(OutputStream, BlocksEndAtLineEnds) {
  struct Case {
    std::vector<std::string> pieces;
    const char* why;
  };
  const std::string longLine = std::string(150000, 'x') + "\n";
  std::vector<std::string> lines, halves, mixed;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "name-" + std::to_string(i) + std::string(i % 61, 'a') + "\n";
    lines.push_back(line);
    halves.push_back(line.substr(0, line.size() / 2));
    halves.push_back(line.substr(line.size() / 2));
    mixed.push_back(i % 1000 == 0 ? longLine : line);
  }
  const Case cases[] = {
      {lines, "a line at a time"},
      {halves, "lines written in two pieces each"},
      {mixed, "lines longer than a block among them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> writes;
    std::FILE* sink = fopencookie(&writes, "w", cookie_io_functions_t{nullptr, recordWrite, nullptr, nullptr});
    ASSERT_NE(sink, nullptr);
    {
      OutputStream out(sink, true);
      for (const std::string& piece : c.pieces) out.write(piece);
      EXPECT_EQ(out.finish(), 0);
    }
    std::string expected, got;
    for (const std::string& piece : c.pieces) expected += piece;
    for (const std::string& write : writes) {
      got += write;
      EXPECT_LE(write.size(), 64u * 1024);
      const bool wholeBlockOfOneLine = write.size() == 64u * 1024 && write.find('\n') == std::string::npos;
      EXPECT_TRUE(write.back() == '\n' || wholeBlockOfOneLine) << "a write of " << write.size();
    }
    EXPECT_EQ(got, expected);
    EXPECT_GT(writes.size(), 2u);
  }
}

#endif

}  // namespace
}  // namespace romid
