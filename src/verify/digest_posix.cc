// The digests on POSIX hosts: CRC-32 from libdeflate, the others from
// libcrypto's EVP interface.
#include <libdeflate.h>
#include <openssl/evp.h>

#include <new>

#include "verify/digest.h"

namespace romid {

namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context newContext(const EVP_MD* type) {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1) throw std::bad_alloc();
  return context;
}

void finishInto(EVP_MD_CTX* context, unsigned char* out) {
  if (EVP_DigestFinal_ex(context, out, nullptr) != 1) throw std::bad_alloc();
}

}  // namespace

struct Digester::State {
  std::uint32_t crc = 0;
  Context md5 = newContext(EVP_md5());
  Context sha1 = newContext(EVP_sha1());
  Context sha256 = newContext(EVP_sha256());
};

Digester::Digester() : state_(std::make_unique<State>()) {}
Digester::~Digester() = default;

void Digester::update(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  state_->crc = libdeflate_crc32(state_->crc, bytes, size);
  if (EVP_DigestUpdate(state_->md5.get(), bytes, size) != 1 ||
      EVP_DigestUpdate(state_->sha1.get(), bytes, size) != 1 ||
      EVP_DigestUpdate(state_->sha256.get(), bytes, size) != 1)
    throw std::bad_alloc();
}

Digests Digester::finish() {
  Digests digests;
  digests.crc32 = state_->crc;
  finishInto(state_->md5.get(), digests.md5.data());
  finishInto(state_->sha1.get(), digests.sha1.data());
  finishInto(state_->sha256.get(), digests.sha256.data());
  state_->crc = 0;
  if (EVP_DigestInit_ex(state_->md5.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestInit_ex(state_->sha1.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestInit_ex(state_->sha256.get(), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  return digests;
}

}  // namespace romid
