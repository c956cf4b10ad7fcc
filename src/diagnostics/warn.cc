#include "diagnostics/warn.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace romid {

namespace {

constexpr std::string_view prefix = "romid: ";

// The error stream is unbuffered: one fwrite is one write of the host.
void writeWhole(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

}  // namespace

void complain(std::string_view message) {
  char line[1024];
  if (prefix.size() + message.size() + 1 <= sizeof line) {
    prefix.copy(line, prefix.size());
    message.copy(line + prefix.size(), message.size());
    line[prefix.size() + message.size()] = '\n';
    writeWhole(std::string_view(line, prefix.size() + message.size() + 1));
    return;
  }
  try {
    std::string whole;
    whole.reserve(prefix.size() + message.size() + 1);
    whole.append(prefix).append(message).push_back('\n');
    writeWhole(whole);
  } catch (const std::bad_alloc&) {
    // No memory for the line: the complaint still goes out, in pieces.
    writeWhole(prefix);
    writeWhole(message);
    writeWhole("\n");
  }
}

void warn(const char* format, ...) {
  // Most messages fit here; a longer one (a long name) takes the heap.
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof message) {
    complain(std::string_view(message, length));
  } else if (length >= 0) {
    try {
      std::string whole(static_cast<std::size_t>(length) + 1, '\0');
      std::vsnprintf(whole.data(), whole.size(), format, again);
      whole.pop_back();
      complain(whole);
    } catch (const std::bad_alloc&) {
      std::fputs("romid: ", stderr);
      std::vfprintf(stderr, format, again);
      std::fputc('\n', stderr);
    }
  }
  va_end(again);
}

}  // namespace romid
