#pragma once
// The symmetric half of sealing and the digests, from the platform's own
// cryptography: CNG (bcrypt.dll) on Windows, OpenSSL's libcrypto natively.
// No primitive is written here. AES-256-GCM takes the format's 96-bit nonce
// and 128-bit tag; PBKDF2 and AES-256-CBC protect the private key file with
// its passphrase (encrypted_key.h).
#include <cstddef>
#include <cstdint>

#include "seal/sealed_format.h"

namespace seal::crypto {

struct GcmInput {
  const uint8_t* Key;  // kAesKeySize bytes
  const uint8_t* Nonce;  // kNonceSize bytes
  const uint8_t* AdditionalData;
  size_t AdditionalSize;
};

// Encrypts size bytes of plain into cipher (the same size) and writes the tag.
bool AesGcmSeal(const GcmInput& input, const uint8_t* plain, size_t size, uint8_t* cipher, uint8_t* tag);
// Decrypts and checks the tag; false when the tag does not fit (a changed
// byte anywhere, or another key) or the system's call failed. out holds
// nothing usable then.
bool AesGcmOpen(const GcmInput& input, const uint8_t* cipher, size_t size, const uint8_t* tag, uint8_t* out);

bool Sha256(const uint8_t* bytes, size_t size, uint8_t (&digest)[kFingerprintSize]);
// Bytes from the system's cryptographic random number generator.
bool RandomBytes(uint8_t* out, size_t size);

// PBKDF2 with HMAC-SHA-256 (RFC 8018): `size` bytes of key from a passphrase.
bool Pbkdf2Sha256(const uint8_t* passphrase, size_t passphraseSize, const uint8_t* salt, size_t saltSize,
                  uint32_t iterations, uint8_t* out, size_t size);

// AES-256-CBC with PKCS #7 padding, a kCbcIvSize-byte IV; out needs room for
// size + kCbcIvSize bytes either way. Decrypting fails when the padding does
// not fit (another key: most often a wrong passphrase) or a call failed.
inline constexpr size_t kCbcIvSize = 16;
bool AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* plain, size_t size, uint8_t* out,
                   size_t capacity, size_t& written);
bool AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* cipher, size_t size, uint8_t* out,
                   size_t capacity, size_t& written);

// Overwrites a secret (a key, a passphrase, a buffer that held one) with zeros
// in a way the compiler does not drop as a dead store.
void Wipe(void* secret, size_t size);

}  // namespace seal::crypto
