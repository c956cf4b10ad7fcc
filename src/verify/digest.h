#pragma once
// The four digests of a dump taken in one pass over its bytes: CRC-32, MD5,
// SHA-1 and SHA-256. The host's libraries compute them (digest_posix.cc:
// libdeflate and libcrypto; digest_win32.cc: zlib and BCrypt); nothing here
// is hand-written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace romid {

struct Digests {
  std::uint32_t crc32 = 0;
  std::array<unsigned char, 16> md5{};
  std::array<unsigned char, 20> sha1{};
  std::array<unsigned char, 32> sha256{};
  bool operator==(const Digests&) const = default;
};

// Whether the digest libraries can be used; false with the reason (the
// loader's message) when a library the host loads on first use is missing.
// Safe from any thread; the answer never changes.
bool digestsAvailable(std::string& reason);

// Feeds every byte given to update(), in order, to all four digests at once;
// finish() gives them and starts the digester over for a new stream. Not for
// use by two threads at once; one digester per thread. Running out of memory
// (or the library refusing a digest) throws std::bad_alloc; making one when
// the digests are not available throws std::runtime_error with the reason.
// Which digests a Digester takes: all four, or only the CRC-32 and the
// SHA-1 (what a file written is checked by; MD5 and SHA-256 stay zero).
enum class DigestSet { all, crc32AndSha1 };

class Digester {
 public:
  explicit Digester(DigestSet set = DigestSet::all);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  void update(const unsigned char* bytes, std::size_t size);
  Digests finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digests of bytes, taken in one go.
Digests digestOf(const std::string& bytes);

// bytes as lower-case hex, two digits a byte.
std::string lowerHex(const unsigned char* bytes, std::size_t size);
std::string crc32Hex(std::uint32_t crc);  // eight lower-case digits

// "crc32=HEX md5=HEX sha1=HEX sha256=HEX", lower-case, no line end.
std::string digestLine(const Digests& digests);

}  // namespace romid
