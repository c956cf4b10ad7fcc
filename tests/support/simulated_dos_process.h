// A DOS process held entirely in memory: a command tail, an environment, a
// program path and an image of conventional memory that the caller fills.
// It stands in for a DOS host in the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_process.h"

namespace romid {

class SimulatedDosProcess : public DosProcess {
 public:
  // Bytes of the conventional-memory image: every linear address that a
  // real-mode segment:offset pair can reach, 0 to 0xFFFF * 16 + 0xFFFF
  // (1 MiB plus 64 KiB - 16).
  static constexpr std::uint64_t memorySize = 0x10FFF0;

  // A process with an empty path, a zeroed tail, no variables and
  // conventional memory all zero bytes.
  SimulatedDosProcess();

  void setProgramPath(std::string path) { programPath_ = std::move(path); }

  // Sets the whole 128-byte tail as given.
  void setCommandTail(const CommandTail& tail) { tail_ = tail; }

  // Sets the tail's length byte to text's length and its text to text, the
  // bytes after it to zero; false, tail unchanged, when text is longer than
  // 127 bytes.
  bool setCommandTailText(std::string_view text);

  // Sets (or replaces) the variable name to value.
  void setVariable(std::string name, std::string value);

  // Writes bytes into conventional memory from linear address on; false,
  // memory unchanged, when they do not fit wholly inside it.
  bool writeMemory(std::uint64_t address, std::string_view bytes);

  // Writes value as two bytes, least significant first; false, memory
  // unchanged, when they do not fit wholly inside conventional memory.
  bool writeLe16(std::uint64_t address, std::uint16_t value);

  std::string programPath() const override { return programPath_; }
  CommandTail commandTail() const override { return tail_; }
  std::optional<std::string> lookupEnvironment(const std::string& name) const override;
  bool copyConventionalMemory(std::uint64_t address, std::uint64_t length,
                              std::string& destination) const override;
  std::optional<std::uint64_t> conventionalStringLength(std::uint64_t address) const override;

 private:
  std::string programPath_;
  CommandTail tail_{};
  std::map<std::string, std::string> environment_;
  std::vector<unsigned char> memory_;
};

// Places a transfer table at segment:offset with strings (each given its
// zero byte) right behind it; false when they do not fit (what fits is
// written).
bool placeProxy(SimulatedDosProcess& process, std::uint64_t segment, std::uint64_t offset,
                const std::vector<std::string>& strings);

}  // namespace romid
