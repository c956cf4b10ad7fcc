#pragma once
// Shared by the rebuild tests: bytes to write from memory, what they must
// be, and what a rebuild folder holds.

#include <string>
#include <vector>

#include "rebuild/rebuild_folder.h"
#include "support/tree_listing.h"
#include "verify/digest.h"

namespace romid {

// A file's bytes from a string, in chunks of chunkSize.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunkSize = 4096)
      : bytes_(std::move(bytes)), chunkSize_(chunkSize) {}
  bool replay(const Chunk& chunk, std::string&) override {
    for (std::size_t at = 0; at < bytes_.size(); at += chunkSize_) {
      const std::size_t size = std::min(chunkSize_, bytes_.size() - at);
      if (!chunk(reinterpret_cast<const unsigned char*>(bytes_.data()) + at, size)) return true;
    }
    return true;
  }

 private:
  std::string bytes_;
  std::size_t chunkSize_;
};

inline ExpectedFile expectedOf(const std::string& bytes) {
  const Digests digests = digestOf(bytes);
  return {bytes.size(), digests.crc32, digests.sha1};
}

// Pseudo-random bytes, the same for the same seed.
inline std::string noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace romid
