// The data a DOS process can see of itself: its program path, the command
// tail in its program segment prefix, its environment and conventional
// memory. The DOS command-line source reads everything through this
// interface, so it runs unchanged over a real DOS host or a simulation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace romid {

// The 128 bytes at offset 0x80 of the program segment prefix: byte 0 holds
// the text length in its low 7 bits, the text follows from byte 1 on.
using CommandTail = std::array<unsigned char, 128>;

class DosProcess {
 public:
  virtual ~DosProcess() = default;

  // The full path of the running program as DOS records it for the process;
  // empty when the host records none.
  virtual std::string programPath() const = 0;

  // A copy of the command tail; never fails.
  virtual CommandTail commandTail() const = 0;

  // The value of the environment variable with exactly this name (bytes
  // compared as they are, case minded), or nullopt when it is not set.
  virtual std::optional<std::string> lookupEnvironment(const std::string& name) const = 0;

  // Replaces destination by the length bytes of conventional memory from
  // linear address on. Returns false, with destination left empty and
  // nothing read, when the range [address, address + length) does not lie
  // wholly inside conventional memory. Addresses and lengths are 64-bit so
  // that callers can pass sums that a 32-bit linear address would wrap; an
  // empty range is inside when address is at most the memory's size.
  virtual bool copyConventionalMemory(std::uint64_t address, std::uint64_t length,
                                      std::string& destination) const = 0;

  // The number of bytes before the first zero byte at linear address, or
  // nullopt when address lies outside conventional memory or no zero byte
  // comes before the end of it; never reads outside conventional memory.
  virtual std::optional<std::uint64_t> conventionalStringLength(std::uint64_t address) const = 0;
};

}  // namespace romid
