#pragma once
// Zip files written and read back member by member, through libarchive.
//
// A zip written here is the same bytes on every run, on any host in any
// time zone with the same zlib: its members are deflated at the best level,
// in the order given, carry no time (the format's earliest date, 1980-01-01
// 00:00), owner 0:0, mode 0644 and no comment.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace romid {

// Bytes handed on in chunks: true to go on, false to stop.
using ZipChunk = std::function<bool(const unsigned char* bytes, std::size_t size)>;

struct ZipMember {
  std::string name;
  std::uint64_t size = 0;
  // Gives the member's bytes (exactly size of them) to chunk, in order;
  // false with reason when they cannot be had.
  std::function<bool(const ZipChunk& chunk, std::string& reason)> replay;
};

// Writes a zip of members, in order, to out. False with reason when a
// member's bytes cannot be had, their count is not its size, out refuses
// them or libarchive fails.
bool writeZip(const std::vector<ZipMember>& members, const ZipChunk& out, std::string& reason);

// Reads a zip of size bytes from readAt (which reads up to size bytes at an
// offset: the count, 0 at the end, -1 on an error) and gives each regular member's name,
// size and bytes to member, in the zip's order. The member's bytes go to
// chunk, which member gets to call as it reads; member returns false to
// stop. False with reason when the zip cannot be read (a member whose bytes
// do not agree with its CRC-32 among them).
using ZipReadAt = std::function<std::int64_t(std::uint64_t offset, unsigned char* bytes,
                                             std::size_t size)>;
struct ZipMemberSeen {
  std::string name;
  std::uint64_t size = 0;
};
using ZipMemberVisit =
    std::function<bool(const ZipMemberSeen& member, const std::function<bool(const ZipChunk&)>& bytes)>;
bool readZip(const ZipReadAt& readAt, std::uint64_t size, const ZipMemberVisit& member,
             std::string& reason);

}  // namespace romid
