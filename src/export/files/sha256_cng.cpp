// Windows side of sha256.h: CNG's SHA-256 (bcrypt.dll, a system DLL since
// Windows Vista), one algorithm provider for the process and a hash object
// per message.
#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "export/files/sha256.h"

namespace {

constexpr bool Succeeded(NTSTATUS status) { return status >= 0; }

BCRYPT_ALG_HANDLE Provider() {
  // Opened once and kept for the process's life.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    return Succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? opened : nullptr;
  }();
  return provider;
}

void Destroy(void*& hash) {
  if (hash != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash));
  hash = nullptr;
}

}  // namespace

Sha256::Sha256() { Reset(); }

Sha256::~Sha256() { Destroy(context_); }

void Sha256::Reset() {
  Destroy(context_);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Without an object buffer CNG keeps the hash's state itself.
  failed_ = Provider() == nullptr || !Succeeded(BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0));
  context_ = failed_ ? nullptr : hash;
}

void Sha256::Update(const void* data, size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (!failed_ && size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);  // CNG counts in ULONG
    failed_ = !Succeeded(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(context_), bytes, piece, 0));
    bytes += piece;
    size -= piece;
  }
}

bool Sha256::Finish(Sha256Digest digest) {
  failed_ = failed_ ||
            !Succeeded(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(context_), digest, sizeof(Sha256Digest), 0));
  if (failed_) std::memset(digest, 0, sizeof(Sha256Digest));
  return !failed_;
}
#endif
