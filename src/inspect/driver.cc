#include "inspect/driver.h"

#include <cstdarg>
#include <cstdio>

namespace romid {

int inspectFiles(int, char**) { return 0; }

void warn(const char* format, ...) {
  std::fputs("romid: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

}  // namespace romid
