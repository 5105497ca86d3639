#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

#include "seal/crypto.h"

namespace seal::crypto {
namespace {

struct CipherContext {
  EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(Context); }
};

// Key, nonce and additional data into a fresh GCM context.
bool Start(EVP_CIPHER_CTX* c, const GcmInput& input, int encrypt) {
  int length = 0;
  return c != nullptr && input.AdditionalSize <= INT_MAX &&
         EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
         EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
         EVP_CipherInit_ex(c, nullptr, nullptr, input.Key, input.Nonce, encrypt) == 1 &&
         (input.AdditionalSize == 0 ||
          EVP_CipherUpdate(c, nullptr, &length, input.AdditionalData, static_cast<int>(input.AdditionalSize)) == 1);
}

}  // namespace

bool AesGcmSeal(const GcmInput& input, const uint8_t* plain, size_t size, uint8_t* cipher, uint8_t* tag) {
  CipherContext c;
  int length = 0, last = 0;
  return size <= INT_MAX && Start(c.Context, input, 1) &&
         (size == 0 || EVP_EncryptUpdate(c.Context, cipher, &length, plain, static_cast<int>(size)) == 1) &&
         EVP_EncryptFinal_ex(c.Context, cipher + length, &last) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.Context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

bool AesGcmOpen(const GcmInput& input, const uint8_t* cipher, size_t size, const uint8_t* tag, uint8_t* out) {
  CipherContext c;
  int length = 0, last = 0;
  return size <= INT_MAX && Start(c.Context, input, 0) &&
         (size == 0 || EVP_DecryptUpdate(c.Context, out, &length, cipher, static_cast<int>(size)) == 1) &&
         EVP_CIPHER_CTX_ctrl(c.Context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                             const_cast<uint8_t*>(tag)) == 1 &&
         EVP_DecryptFinal_ex(c.Context, out + length, &last) == 1;
}

bool Sha256(const uint8_t* bytes, size_t size, uint8_t (&digest)[kFingerprintSize]) {
  unsigned int length = 0;
  return EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) == 1 && length == kFingerprintSize;
}

bool RandomBytes(uint8_t* out, size_t size) { return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1; }

bool Pbkdf2Sha256(const uint8_t* passphrase, size_t passphraseSize, const uint8_t* salt, size_t saltSize,
                  uint32_t iterations, uint8_t* out, size_t size) {
  return passphraseSize <= INT_MAX && saltSize <= INT_MAX && size <= INT_MAX && iterations <= INT_MAX &&
         PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passphrase), static_cast<int>(passphraseSize), salt,
                           static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(size), out) == 1;
}

namespace {

bool AesCbc(int encrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t size, uint8_t* out,
            size_t capacity, size_t& written) {
  written = 0;
  if (size > INT_MAX - kCbcIvSize || capacity < size + kCbcIvSize) return false;
  CipherContext c;
  int length = 0, last = 0;
  const bool done = c.Context != nullptr &&
                    EVP_CipherInit_ex(c.Context, EVP_aes_256_cbc(), nullptr, key, iv, encrypt) == 1 &&
                    EVP_CipherUpdate(c.Context, out, &length, in, static_cast<int>(size)) == 1 &&
                    EVP_CipherFinal_ex(c.Context, out + length, &last) == 1;
  if (done) written = static_cast<size_t>(length + last);
  return done;
}

}  // namespace

bool AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* plain, size_t size, uint8_t* out,
                   size_t capacity, size_t& written) {
  return AesCbc(1, key, iv, plain, size, out, capacity, written);
}

bool AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* cipher, size_t size, uint8_t* out,
                   size_t capacity, size_t& written) {
  return AesCbc(0, key, iv, cipher, size, out, capacity, written);
}

void Wipe(void* secret, size_t size) { OPENSSL_cleanse(secret, size); }

}  // namespace seal::crypto
#endif
