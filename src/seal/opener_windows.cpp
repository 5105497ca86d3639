#ifdef _WIN32
// CryptoAPI's RSA (CNG's RSA-OAEP is missing under Wine): the private key is
// imported as a PRIVATEKEYBLOB built from its PKCS #8 DER, and a new key pair
// is exported the same way. CryptoAPI's blobs and ciphertexts are
// little-endian; the DER and the format are big-endian.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>

#include "seal/crypto.h"
#include "seal/opener.h"
#include "seal/rsa_der.h"

namespace seal {
namespace {

constexpr DWORD kProviderType = PROV_RSA_AES;
constexpr size_t kLargestModulus = kLargestWrappedKey;
// BLOBHEADER, RSAPUBKEY, then the modulus and the private parts.
constexpr size_t kBlobHead = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
constexpr size_t kLargestBlob = kBlobHead + kLargestModulus * 9 / 2;

HCRYPTPROV ProviderOf(const OpeningKey& key) { return static_cast<HCRYPTPROV>(key.Handles[0]); }
HCRYPTKEY KeyOf(const OpeningKey& key) { return static_cast<HCRYPTKEY>(key.Handles[1]); }

bool AcquireProvider(HCRYPTPROV& provider) {
  return CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, kProviderType, CRYPT_VERIFYCONTEXT) != 0;
}

// Copies `from` reversed into a field of `width` bytes, zero-padded at the
// far end; false when it does not fit.
bool PutReversed(Bytes from, uint8_t* to, size_t width) {
  if (from.Size > width) return false;
  std::memset(to, 0, width);
  for (size_t i = 0; i < from.Size; ++i) to[i] = from.Data[from.Size - 1 - i];
  return true;
}

// A little-endian field of the blob as a big-endian integer in `to`.
Bytes TakeReversed(const uint8_t* from, size_t width, uint8_t* to) {
  for (size_t i = 0; i < width; ++i) to[i] = from[width - 1 - i];
  return WithoutLeadingZeros({to, width});
}

// The PRIVATEKEYBLOB's fields after its head, in order, with their widths
// in units of half the modulus.
struct BlobField {
  Bytes RsaPrivateParts::*Part;
  size_t Halves;
};
constexpr BlobField kBlobFields[] = {
    {&RsaPrivateParts::Modulus, 2},   {&RsaPrivateParts::Prime1, 1},      {&RsaPrivateParts::Prime2, 1},
    {&RsaPrivateParts::Exponent1, 1}, {&RsaPrivateParts::Exponent2, 1},   {&RsaPrivateParts::Coefficient, 1},
    {&RsaPrivateParts::PrivateExponent, 2},
};

size_t BuildPrivateBlob(const RsaPrivateParts& parts, uint8_t (&blob)[kLargestBlob]) {
  const size_t modulus = parts.Modulus.Size;
  if (modulus < 64 || modulus > kLargestModulus || modulus % 2 != 0 || parts.PublicExponent.Size > 4) return 0;
  BLOBHEADER head{PRIVATEKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_KEYX};
  RSAPUBKEY rsa{0x32415352 /* "RSA2" */, static_cast<DWORD>(modulus * 8), 0};
  for (size_t i = 0; i < parts.PublicExponent.Size; ++i) rsa.pubexp = (rsa.pubexp << 8) | parts.PublicExponent.Data[i];
  std::memcpy(blob, &head, sizeof head);
  std::memcpy(blob + sizeof head, &rsa, sizeof rsa);
  size_t at = kBlobHead;
  for (const BlobField& field : kBlobFields) {
    const size_t width = field.Halves * modulus / 2;
    if (!PutReversed(parts.*field.Part, blob + at, width)) return 0;
    at += width;
  }
  return at;
}

bool PublicKeyInfo(const RsaPrivateParts& parts, uint8_t* der, size_t capacity, size_t& size,
                   uint8_t (&fingerprint)[kFingerprintSize]) {
  size = EncodeRsaPublicKeyInfo(parts.Modulus, parts.PublicExponent, der, capacity);
  return size != 0 && crypto::Sha256(der, size, fingerprint);
}

// A fresh exportable key's PRIVATEKEYBLOB turned into the DER pair.
bool PairFromBlob(const uint8_t* blob, size_t size, NewKeyPair& pair) {
  RSAPUBKEY rsa;
  if (size < kBlobHead) return false;
  std::memcpy(&rsa, blob + sizeof(BLOBHEADER), sizeof rsa);
  const size_t modulus = rsa.bitlen / 8;
  if (modulus == 0 || modulus > kLargestModulus || size < kBlobHead + modulus * 9 / 2) return false;
  uint8_t bigEndian[kLargestModulus * 9 / 2];
  uint8_t exponent[4] = {uint8_t(rsa.pubexp >> 24), uint8_t(rsa.pubexp >> 16), uint8_t(rsa.pubexp >> 8),
                         uint8_t(rsa.pubexp)};
  RsaPrivateParts parts;
  parts.PublicExponent = WithoutLeadingZeros({exponent, sizeof exponent});
  size_t at = 0;
  for (const BlobField& field : kBlobFields) {
    const size_t width = field.Halves * modulus / 2;
    parts.*field.Part = TakeReversed(blob + kBlobHead + at, width, bigEndian + at);
    at += width;
  }
  pair.PrivateSize = EncodeRsaPrivateKeyInfo(parts, pair.PrivateDer, sizeof pair.PrivateDer);
  const bool made = pair.PrivateSize != 0 &&
                    PublicKeyInfo(parts, pair.PublicDer, sizeof pair.PublicDer, pair.PublicSize, pair.Fingerprint);
  SecureZeroMemory(bigEndian, sizeof bigEndian);
  return made;
}

}  // namespace

bool LoadOpeningKeyDer(const uint8_t* der, size_t size, OpeningKey& key) {
  key = {};
  RsaPrivateParts parts;
  uint8_t blob[kLargestBlob];
  uint8_t publicDer[kLargestKeyDer];
  size_t publicSize = 0;
  if (!ParseRsaPrivateKeyInfo(der, size, parts) ||
      !PublicKeyInfo(parts, publicDer, sizeof publicDer, publicSize, key.Fingerprint)) {
    return false;
  }
  const size_t blobSize = BuildPrivateBlob(parts, blob);
  HCRYPTPROV provider = 0;
  HCRYPTKEY handle = 0;
  const bool imported = blobSize != 0 && AcquireProvider(provider) &&
                        CryptImportKey(provider, blob, static_cast<DWORD>(blobSize), 0, 0, &handle) != 0;
  SecureZeroMemory(blob, sizeof blob);
  if (!imported) {
    if (provider != 0) CryptReleaseContext(provider, 0);
    key = {};
    return false;
  }
  key.ModulusSize = static_cast<uint32_t>(parts.Modulus.Size);
  key.Handles[0] = provider;
  key.Handles[1] = handle;
  key.Loaded = true;
  return true;
}

void ReleaseOpeningKey(OpeningKey& key) {
  if (KeyOf(key) != 0) CryptDestroyKey(KeyOf(key));
  if (ProviderOf(key) != 0) CryptReleaseContext(ProviderOf(key), 0);
  key = {};
}

bool DuplicateOpeningKey(const OpeningKey& key, OpeningKey& copy) {
  // A key handle of its own for each thread: CryptoAPI does not promise that
  // one handle serves two threads at once.
  HCRYPTKEY handle = 0;
  if (!key.Loaded || !CryptDuplicateKey(KeyOf(key), nullptr, 0, &handle)) return false;
  if (!CryptContextAddRef(ProviderOf(key), nullptr, 0)) {
    CryptDestroyKey(handle);
    return false;
  }
  copy = key;
  copy.Handles[1] = handle;
  return true;
}

size_t RsaOaepDecrypt(const OpeningKey& key, const uint8_t* wrapped, size_t size, uint8_t* out, size_t capacity) {
  if (!key.Loaded || size != key.ModulusSize) return 0;
  uint8_t buffer[kLargestModulus];
  for (size_t i = 0; i < size; ++i) buffer[i] = wrapped[size - 1 - i];
  DWORD length = static_cast<DWORD>(size);
  const bool done = CryptDecrypt(KeyOf(key), 0, TRUE, CRYPT_OAEP, buffer, &length) && length <= capacity;
  if (done) std::memcpy(out, buffer, length);
  SecureZeroMemory(buffer, sizeof buffer);
  return done ? length : 0;
}

bool MakeKeyPair(NewKeyPair& pair, char* reason, size_t reasonSize) {
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  uint8_t blob[kLargestBlob];
  DWORD size = sizeof blob;
  const bool made = AcquireProvider(provider) &&
                    CryptGenKey(provider, CALG_RSA_KEYX, (kNewKeyBits << 16) | CRYPT_EXPORTABLE, &key) != 0 &&
                    CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob, &size) != 0 && PairFromBlob(blob, size, pair);
  const DWORD error = GetLastError();
  SecureZeroMemory(blob, sizeof blob);
  if (key != 0) CryptDestroyKey(key);
  if (provider != 0) CryptReleaseContext(provider, 0);
  if (!made) {
    std::snprintf(reason, reasonSize, "the system could not make an RSA key of %u bits (error %lu)", kNewKeyBits,
                  static_cast<unsigned long>(error));
  }
  return made;
}

}  // namespace seal
#endif
