// The command-line source of a DOS process: the program name from the
// program path, the words of the command tail, and the proxy hand-over by
// which a starting process passes a whole argument list through a table in
// conventional memory.
//
// Proxy hand-over:
// - It is announced by the environment variable " !proxy" (blank first,
//   exact case) or by a command tail whose first word is exactly "!proxy".
//   When the variable is set the command tail is not used at all: the words
//   are those of the text " !proxy <value>", split keeping quotes.
// - When the words are "!proxy" and at least three more, the second to
//   fourth are the hexadecimal count, segment and offset (further words are
//   ignored). The table at segment * 16 + offset holds count 16-bit
//   little-endian entries; entry i is the offset of argument i's
//   zero-terminated string from segment * 16.
// - The transferred strings replace the program name and the words. Through
//   the variable each string is scanned once more by the word rules (quotes
//   removed, cut at the first blank outside quotes, marked when a quoted
//   section holds a wildcard mark) and wildcards are offered; through the
//   tail alone they are taken as they are and no wildcards are offered.
//   Response files are read in both cases.
//
// Validation of a proxy: addresses are computed without wrap-around (a
// segment * 16 + offset past 32 bits is out of range, not a low address).
// When the table, or any argument string with its terminating zero byte,
// does not lie wholly inside conventional memory, nothing outside it is
// read: a complaint goes through warn and the words the proxy was read from
// stay as an ordinary command line (program name first, wildcards offered).
//
// The proxy text is sized from the variable's value, so a value of any
// length is read whole; words after the fourth are ignored as always.
#pragma once

#include <cstdint>

#include "cmdline/arguments.h"
#include "platform/dos_process.h"

namespace romid {

// The name of the environment variable that announces a proxy.
inline constexpr char proxyVariableName[] = " !proxy";

// The word that opens a proxy list.
inline constexpr char proxyWord[] = "!proxy";

// Reads text up to its zero byte as a hexadecimal number in 32 bits: each
// byte b (as a signed 8-bit value) gives d = b - 48 when that is at most 9,
// else b - 55, and its low four bits are the next digit. "0"-"9", "A"-"F"
// and "a"-"f" read as usual; digits beyond eight push the oldest out; no
// byte is rejected; the empty text gives 0. Never fails.
std::uint32_t parseHexNumber(const char* text);

// The command line of the DOS process as described above. The program name
// is always built from the program path, even when a proxy replaces it.
// Throws std::bad_alloc when memory runs out.
CommandLine readDosCommandLine(const DosProcess& process);

// readDosCommandLine as a source for gatherArguments; the process must
// outlive the source.
class DosCommandLineSource : public CommandLineSource {
 public:
  explicit DosCommandLineSource(const DosProcess& process) : process_(process) {}
  CommandLine readCommandLine() override { return readDosCommandLine(process_); }

 private:
  const DosProcess& process_;
};

}  // namespace romid
