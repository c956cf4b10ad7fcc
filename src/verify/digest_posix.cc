// The digests on POSIX hosts: CRC-32 from libdeflate, the others from
// libcrypto's EVP interface. Where the build names libcrypto's shared library
// (ROMID_LIBCRYPTO_SONAME), it is loaded the first time a digester is made,
// so a run that takes no digest never loads it (loading it costs more than
// the rest of a short run); otherwise (the fuzz build) the linked functions
// are called.
#include <libdeflate.h>
#include <openssl/evp.h>

#include <new>
#include <stdexcept>

#ifdef ROMID_LIBCRYPTO_SONAME
#include "platform/shared_library_posix.h"
#endif
#include "verify/digest.h"

namespace romid {

namespace {

#define ROMID_LIBCRYPTO_FUNCTIONS(X) \
  X(EVP_MD_CTX_new)                  \
  X(EVP_MD_CTX_free)                 \
  X(EVP_DigestInit_ex)               \
  X(EVP_DigestUpdate)                \
  X(EVP_DigestFinal_ex)              \
  X(EVP_md5)                         \
  X(EVP_sha1)                        \
  X(EVP_sha256)

struct LibCrypto {
#define ROMID_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  ROMID_LIBCRYPTO_FUNCTIONS(ROMID_LIBCRYPTO_MEMBER)
#undef ROMID_LIBCRYPTO_MEMBER
  std::string reason;  // empty once every function is there
};

LibCrypto load() {
  LibCrypto table;
#ifdef ROMID_LIBCRYPTO_SONAME
  SharedLibrary library(ROMID_LIBCRYPTO_SONAME);
#define ROMID_LIBCRYPTO_LOAD(name) library.find(#name, table.name);
  ROMID_LIBCRYPTO_FUNCTIONS(ROMID_LIBCRYPTO_LOAD)
#undef ROMID_LIBCRYPTO_LOAD
  table.reason = library.reason();
#else
#define ROMID_LIBCRYPTO_LINK(name) table.name = &::name;
  ROMID_LIBCRYPTO_FUNCTIONS(ROMID_LIBCRYPTO_LINK)
#undef ROMID_LIBCRYPTO_LINK
#endif
  return table;
}

const LibCrypto& crypto() {
  static const LibCrypto table = load();
  return table;
}

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { crypto().EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

using DigestType = const EVP_MD* (*)();

void start(EVP_MD_CTX* context, DigestType type) {
  if (crypto().EVP_DigestInit_ex(context, type(), nullptr) != 1) throw std::bad_alloc();
}

Context newContext(DigestType type) {
  Context context(crypto().EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  start(context.get(), type);
  return context;
}

void finishInto(EVP_MD_CTX* context, unsigned char* out) {
  if (crypto().EVP_DigestFinal_ex(context, out, nullptr) != 1) throw std::bad_alloc();
}

}  // namespace

bool digestsAvailable(std::string& reason) {
  reason = crypto().reason;
  return reason.empty();
}

struct Digester::State {
  bool all = true;
  std::uint32_t crc = 0;
  Context md5 = newContext(crypto().EVP_md5);
  Context sha1 = newContext(crypto().EVP_sha1);
  Context sha256 = newContext(crypto().EVP_sha256);
};

Digester::Digester(DigestSet set) {
  std::string reason;
  if (!digestsAvailable(reason)) throw std::runtime_error(reason);
  state_ = std::make_unique<State>();
  state_->all = set == DigestSet::all;
}

Digester::~Digester() = default;

void Digester::update(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  state_->crc = libdeflate_crc32(state_->crc, bytes, size);
  if (crypto().EVP_DigestUpdate(state_->sha1.get(), bytes, size) != 1 ||
      (state_->all && (crypto().EVP_DigestUpdate(state_->md5.get(), bytes, size) != 1 ||
                       crypto().EVP_DigestUpdate(state_->sha256.get(), bytes, size) != 1)))
    throw std::bad_alloc();
}

Digests Digester::finish() {
  Digests digests;
  digests.crc32 = state_->crc;
  finishInto(state_->sha1.get(), digests.sha1.data());
  start(state_->sha1.get(), crypto().EVP_sha1);
  if (state_->all) {
    finishInto(state_->md5.get(), digests.md5.data());
    finishInto(state_->sha256.get(), digests.sha256.data());
    start(state_->md5.get(), crypto().EVP_md5);
    start(state_->sha256.get(), crypto().EVP_sha256);
  }
  state_->crc = 0;
  return digests;
}

}  // namespace romid
