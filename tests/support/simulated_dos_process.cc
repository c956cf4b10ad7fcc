/*
 * Models a DOS process in ordinary memory for tests: a zero-filled byte array as conventional
 * memory, a command tail and a map of environment variables. Tests fill these through the setters
 * and the const members read them back. Addresses are checked against the array size, and one
 * outside it yields false or no value instead of an access.
 */
#include "support/simulated_dos_process.h"

#include <algorithm>
#include <cstring>

namespace romid {

namespace {

// True when [address, address + length) lies inside a memory of size bytes;
// written so that no sum can wrap.
bool rangeInside(std::uint64_t address, std::uint64_t length, std::uint64_t size) {
  // With size 100, address 90 takes length 10 but not 11; address 100 passes only with length 0.
  return address <= size && length <= size - address;
}

}  // namespace

SimulatedDosProcess::SimulatedDosProcess() : memory_(memorySize, 0) {}

bool SimulatedDosProcess::setCommandTailText(std::string_view text) {
  // Checked before anything changes, so a refused text leaves the old tail whole.
  if (text.size() > tail_.size() - 1) return false;
  tail_.fill(0);
  tail_[0] = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), tail_.begin() + 1);
  return true;
}

void SimulatedDosProcess::setVariable(std::string name, std::string value) {
  environment_[std::move(name)] = std::move(value);
}

bool SimulatedDosProcess::writeMemory(std::uint64_t address, std::string_view bytes) {
  if (!rangeInside(address, bytes.size(), memory_.size())) return false;
  std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<std::ptrdiff_t>(address));
  return true;
}

bool SimulatedDosProcess::writeLe16(std::uint64_t address, std::uint16_t value) {
  // Low byte first: 0x1234 is stored as 0x34, 0x12.
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  return writeMemory(address, std::string_view(bytes, 2));
}

std::optional<std::string> SimulatedDosProcess::lookupEnvironment(const std::string& name) const {
  auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

bool SimulatedDosProcess::copyConventionalMemory(std::uint64_t address, std::uint64_t length,
                                                 std::string& destination) const {
  // Cleared first, so a refused copy leaves an empty string rather than old content.
  destination.clear();
  if (!rangeInside(address, length, memory_.size())) return false;
  const auto* first = memory_.data() + address;
  destination.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(length));
  return true;
}

std::optional<std::uint64_t> SimulatedDosProcess::conventionalStringLength(
    std::uint64_t address) const {
  if (address >= memory_.size()) return std::nullopt;
  const auto* first = memory_.data() + address;
  // The search stops at the end of memory; a string with no zero byte before that has no length.
  const auto* zero = static_cast<const unsigned char*>(
      std::memchr(first, 0, memory_.size() - static_cast<std::size_t>(address)));
  if (zero == nullptr) return std::nullopt;
  return static_cast<std::uint64_t>(zero - first);
}

bool placeProxy(SimulatedDosProcess& process, std::uint64_t segment, std::uint64_t offset,
                const std::vector<std::string>& strings) {
  // Lays out a table of 16-bit offsets from base, then the zero-ended strings. For segment 0x100,
  // offset 0x10 and "ab", "c", base is 0x1000, the table holds 0x14 and 0x17, and the strings
  // start at 0x1014 and 0x1017. No count or end mark is written.
  const std::uint64_t base = segment * 16;
  std::uint64_t next = offset + 2 * strings.size();
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (!process.writeLe16(base + offset + 2 * i, static_cast<std::uint16_t>(next)) ||
        !process.writeMemory(base + next, strings[i] + '\0')) {
      // Whatever was written before the failing entry stays in memory.
      return false;
    }
    next += strings[i].size() + 1;
  }
  return true;
}

}  // namespace romid
