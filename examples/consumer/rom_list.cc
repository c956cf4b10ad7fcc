// rom_list PATTERN FILE...: for every FILE whose last component matches the
// wildcard PATTERN (letters compared without regard to case), reads its
// header and prints what romid would say about it; other files are passed
// over in silence. A short example of the romid core used as a library.
#include <romid/cmdline/pattern.h>
#include <romid/inspect/rom_header.h>
#include <romid/inspect/summary.h>
#include <romid/romid.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The part of path after its last slash or backslash.
const char* lastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rom_list PATTERN FILE...  (romid core %s)\n", ROMID_VERSION);
    return 2;
  }
  const char* pattern = argv[1];
  for (int i = 2; i < argc; ++i) {
    const char* path = argv[i];
    if (romid::matchPattern(pattern, lastComponent(path),
                            romid::matchNoEscape | romid::matchIgnoreCase) != 0) {
      continue;
    }
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
      std::printf("%s: cannot open\n", path);
      continue;
    }
    romid::RomHeader header;
    std::memset(&header, 0, sizeof header);
    romid::HeaderStatus status = romid::readHeader(header, stream);
    std::int64_t size = -1;
    if (status == 0 && std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
    std::fclose(stream);
    if (status != 0) {
      std::printf("%s: short header (#%d)\n", path, status);
      continue;
    }
    romid::HeaderReport report = romid::describeHeader(path, header, size);
    if (report.accepted) {
      std::fputs(report.text.c_str(), stdout);
    } else {
      std::printf("%s\n", report.text.c_str());
    }
  }
  return 0;
}
