#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "seal/crypto.h"
#include "seal/key_file.h"
#include "seal/sealer.h"

namespace seal {
namespace {

EVP_PKEY* PublicKeyOf(const SealingKey& key) { return reinterpret_cast<EVP_PKEY*>(key.Handles[0]); }

// The frame's AES key, RSA-OAEP encrypted (SHA-1, MGF1 with SHA-1), to out
// (key.WrappedKeySize bytes).
bool WrapKey(const SealingKey& key, const uint8_t (&aesKey)[kAesKeySize], uint8_t* out) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(PublicKeyOf(key), nullptr);
  size_t length = key.WrappedKeySize;
  const bool done = context != nullptr && EVP_PKEY_encrypt_init(context) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) == 1 &&
                    EVP_PKEY_encrypt(context, out, &length, aesKey, sizeof aesKey) == 1 &&
                    length == key.WrappedKeySize;
  EVP_PKEY_CTX_free(context);
  return done;
}

}  // namespace

bool LoadSealingKey(const char* text, size_t size, SealingKey& key, char* reason, size_t reasonSize) {
  key = {};
  ParsedKeyFile parsed;
  const KeyFileProblem problem = ParseKeyFile(text, size, KeyFileKind::Public, parsed);
  if (problem != KeyFileProblem::None) {
    std::snprintf(reason, reasonSize, "%s", DescribeProblem(problem));
    return false;
  }
  const unsigned char* at = parsed.Der;
  EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &at, static_cast<long>(parsed.DerSize));
  const bool rsa = pkey != nullptr && at == parsed.Der + parsed.DerSize && EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA;
  const int modulus = rsa ? EVP_PKEY_get_size(pkey) : 0;
  if (!rsa || modulus < static_cast<int>(kSmallestWrappedKey) || modulus > static_cast<int>(kLargestWrappedKey)) {
    EVP_PKEY_free(pkey);
    std::snprintf(reason, reasonSize, "its key is not an RSA public key of 3072 to 8192 bits");
    return false;
  }
  if (!crypto::Sha256(parsed.Der, parsed.DerSize, key.Fingerprint) ||
      std::memcmp(key.Fingerprint, parsed.StatedFingerprint, kFingerprintSize) != 0) {
    EVP_PKEY_free(pkey);
    key = {};
    std::snprintf(reason, reasonSize, "its Fingerprint line does not belong to its key (the file was changed)");
    return false;
  }
  key.WrappedKeySize = static_cast<uint32_t>(modulus);
  key.Handles[0] = reinterpret_cast<uintptr_t>(pkey);
  key.Loaded = true;
  return true;
}

void ReleaseSealingKey(SealingKey& key) {
  EVP_PKEY_free(PublicKeyOf(key));
  key = {};
}

size_t SealPart(const SealingKey& key, const PartOfRun& run, const uint8_t* part, uint32_t size, uint8_t* out,
                size_t capacity) {
  if (!key.Loaded || size > kLargestPart) return 0;
  const FrameHeader header = HeaderOf(key, run, size);
  const uint64_t frameSize = FrameSize(header.WrappedKeySize, size);
  if (frameSize > capacity) return 0;
  uint8_t headerBytes[kHeaderSize];
  EncodeHeader(header, headerBytes);
  std::memcpy(out, headerBytes, kHeaderSize);
  uint8_t aesKey[kAesKeySize];
  const crypto::GcmInput input{aesKey, out + NonceOffset(header), out, kHeaderSize};
  const bool sealed = crypto::RandomBytes(aesKey, sizeof aesKey) &&
                      crypto::RandomBytes(out + NonceOffset(header), kNonceSize) &&
                      WrapKey(key, aesKey, out + WrappedKeyOffset()) &&
                      crypto::AesGcmSeal(input, part, size, out + CipherOffset(header), out + TagOffset(header));
  std::memset(aesKey, 0, sizeof aesKey);
  return sealed ? static_cast<size_t>(frameSize) : 0;
}

}  // namespace seal
#endif
