#pragma once
// (placeholder: the driver's contract is written with its implementation)
namespace romid {

// Inspects list[1] to list[count - 1] in order, or prints the usage text when
// count < 2; returns the exit status, always 0.
int inspectFiles(int count, char** list);

// Writes "romid: ", the formatted message and one line end to the error
// stream; never fails, never ends the program.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace romid
