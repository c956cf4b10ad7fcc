#pragma once
// The complaint routine shared by every part of the tool: below everything
// but the C library, so gathering, inspection and the reports reach it
// without depending on one another.
//
// A complaint is composed whole ("romid: ", the message, one line end) and
// handed to the error stream in one write, so it is never split from its
// prefix or its line end, even when another process shares the stream.
// Neither routine fails, ends the program or touches standard output (a
// caller with standard output pending flushes it first, as the reports do).

#include <string_view>

namespace romid {

// The complaint made from a printf format and its arguments.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The complaint made of message as it is (any bytes but the line end added).
void complain(std::string_view message);

}  // namespace romid
