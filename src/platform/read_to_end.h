// Reading a whole stream into one string, shared by the platform file
// systems: no buffer on the stack, and a stream of unknown size (a pipe) is
// read in chunks and joined once at the end rather than into one string that
// doubles as it grows, so it costs about what the same bytes cost as a file.
// Internal to the platform layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace romid {

// Fills contents with what readSome delivers, up to limit bytes, to the end
// of the stream. readSome(into, most) reads at most `most` bytes into `into`
// and returns how many (0 at the end of the stream) or a negative number on
// a read error. sizeHint is the size the stream is expected to have (0 when
// unknown): a stream of that size is read straight into contents. False,
// with contents empty, on a read error. Throws std::bad_alloc; contents is
// then left as it is, for the caller to drop.
template <class ReadSome>
bool readToEnd(ReadSome readSome, std::uint64_t sizeHint, std::uint64_t limit,
               std::string& contents) {
  constexpr std::size_t firstChunk = 64 * 1024;
  constexpr std::size_t largestChunk = 4 * 1024 * 1024;
  // Reads into [into, into + room); 1 when full, 0 at the end, -1 on an error.
  auto fill = [&readSome](char* into, std::size_t room, std::size_t& used) {
    while (used < room) {
      const long long got = readSome(into + used, room - used);
      if (got < 0) return -1;
      if (got == 0) return 0;
      used += static_cast<std::size_t>(got);
    }
    return 1;
  };
  auto roomFor = [limit](std::uint64_t wanted, std::uint64_t total) {
    return static_cast<std::size_t>(std::min(wanted, limit - total));
  };

  // One more byte than the hint, so that a stream of just that size is seen
  // to end without a second piece.
  std::size_t room = roomFor(sizeHint > 0 && sizeHint < limit ? sizeHint + 1 : firstChunk, 0);
  contents.resize(room);
  std::size_t used = 0;
  int state = fill(contents.data(), room, used);
  contents.resize(used);
  std::uint64_t total = used;

  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
  };
  std::vector<Chunk> chunks;
  std::size_t chunkSize = firstChunk;
  while (state > 0 && total < limit) {
    chunkSize = std::min(chunkSize * 2, largestChunk);
    room = roomFor(chunkSize, total);
    Chunk chunk{std::make_unique_for_overwrite<char[]>(room)};
    state = fill(chunk.bytes.get(), room, chunk.used);
    total += chunk.used;
    chunks.push_back(std::move(chunk));
  }
  if (state < 0) {
    contents.clear();
    return false;
  }
  if (!chunks.empty()) {
    contents.reserve(static_cast<std::size_t>(total));
    for (Chunk& chunk : chunks) {
      contents.append(chunk.bytes.get(), chunk.used);
      chunk.bytes.reset();  // each piece goes as soon as it is joined
    }
  }
  return true;
}

}  // namespace romid
