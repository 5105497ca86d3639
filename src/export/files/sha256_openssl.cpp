// Native side of sha256.h: OpenSSL's libcrypto through its EVP digest calls.
#ifndef _WIN32
#include <openssl/evp.h>

#include <cstring>

#include "export/files/sha256.h"

namespace {
EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }
}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) { Reset(); }

Sha256::~Sha256() { EVP_MD_CTX_free(Context(context_)); }

void Sha256::Reset() {
  failed_ = context_ == nullptr || EVP_DigestInit_ex(Context(context_), EVP_sha256(), nullptr) != 1;
}

void Sha256::Update(const void* data, size_t size) {
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(Context(context_), data, size) != 1;
}

bool Sha256::Finish(Sha256Digest digest) {
  unsigned int length = 0;
  failed_ = failed_ || EVP_DigestFinal_ex(Context(context_), digest, &length) != 1 || length != sizeof(Sha256Digest);
  if (failed_) std::memset(digest, 0, sizeof(Sha256Digest));
  return !failed_;
}
#endif
