// The digests on Windows: MD5, SHA-1 and SHA-256 from the system's BCrypt,
// CRC-32 from zlib (linked statically).
#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "verify/digest.h"

namespace romid {

namespace {

// The three algorithm providers, opened once for the process and shared by
// every digester (BCrypt allows that across threads).
struct Providers {
  BCRYPT_ALG_HANDLE md5 = nullptr;
  BCRYPT_ALG_HANDLE sha1 = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  Providers() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&md5, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      throw std::bad_alloc();
  }
};

const Providers& providers() {
  static const Providers opened;
  return opened;
}

// One hash object; BCrypt allocates its working memory itself.
class Hash {
 public:
  explicit Hash(BCRYPT_ALG_HANDLE algorithm) : algorithm_(algorithm) { open(); }
  ~Hash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  void update(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX / 2));
      if (!BCRYPT_SUCCESS(BCryptHashData(handle_, const_cast<PUCHAR>(bytes), piece, 0)))
        throw std::bad_alloc();
      bytes += piece;
      size -= piece;
    }
  }

  // Writes the digest to out (size bytes) and starts over.
  void finish(unsigned char* out, std::size_t size) {
    if (!BCRYPT_SUCCESS(BCryptFinishHash(handle_, out, static_cast<ULONG>(size), 0)))
      throw std::bad_alloc();
    BCryptDestroyHash(handle_);
    handle_ = nullptr;
    open();
  }

 private:
  void open() {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &handle_, nullptr, 0, nullptr, 0, 0)))
      throw std::bad_alloc();
  }

  BCRYPT_ALG_HANDLE algorithm_;
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

bool digestsAvailable(std::string& reason) {
  reason.clear();
  return true;
}

struct Digester::State {
  bool all = true;
  uLong crc = crc32(0L, Z_NULL, 0);
  Hash md5{providers().md5};
  Hash sha1{providers().sha1};
  Hash sha256{providers().sha256};
};

Digester::Digester(DigestSet set) : state_(std::make_unique<State>()) {
  state_->all = set == DigestSet::all;
}
Digester::~Digester() = default;

void Digester::update(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  state_->crc = crc32_z(state_->crc, bytes, size);
  state_->sha1.update(bytes, size);
  if (!state_->all) return;
  state_->md5.update(bytes, size);
  state_->sha256.update(bytes, size);
}

Digests Digester::finish() {
  Digests digests;
  digests.crc32 = static_cast<std::uint32_t>(state_->crc);
  state_->sha1.finish(digests.sha1.data(), digests.sha1.size());
  if (state_->all) {
    state_->md5.finish(digests.md5.data(), digests.md5.size());
    state_->sha256.finish(digests.sha256.data(), digests.sha256.size());
  }
  state_->crc = crc32(0L, Z_NULL, 0);
  return digests;
}

}  // namespace romid
