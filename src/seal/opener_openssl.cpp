#ifndef _WIN32
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "seal/crypto.h"
#include "seal/opener.h"

namespace seal {
namespace {

EVP_PKEY* PrivateKeyOf(const OpeningKey& key) { return reinterpret_cast<EVP_PKEY*>(key.Handles[0]); }

// The public key's SubjectPublicKeyInfo and its fingerprint.
bool PublicKeyInfo(EVP_PKEY* pkey, uint8_t* der, size_t capacity, size_t& size,
                   uint8_t (&fingerprint)[kFingerprintSize]) {
  const int length = i2d_PUBKEY(pkey, nullptr);
  if (length <= 0 || static_cast<size_t>(length) > capacity) return false;
  unsigned char* at = der;
  if (i2d_PUBKEY(pkey, &at) != length) return false;
  size = static_cast<size_t>(length);
  return crypto::Sha256(der, size, fingerprint);
}

}  // namespace

bool LoadOpeningKeyDer(const uint8_t* der, size_t size, OpeningKey& key) {
  key = {};
  if (size > LONG_MAX) return false;
  const unsigned char* at = der;
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(size));
  EVP_PKEY* pkey = info != nullptr && at == der + size ? EVP_PKCS82PKEY(info) : nullptr;
  PKCS8_PRIV_KEY_INFO_free(info);
  uint8_t publicDer[kLargestKeyDer];
  size_t publicSize = 0;
  if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA || EVP_PKEY_get_size(pkey) <= 0 ||
      !PublicKeyInfo(pkey, publicDer, sizeof publicDer, publicSize, key.Fingerprint)) {
    EVP_PKEY_free(pkey);
    key = {};
    return false;
  }
  key.ModulusSize = static_cast<uint32_t>(EVP_PKEY_get_size(pkey));
  key.Handles[0] = reinterpret_cast<uintptr_t>(pkey);
  key.Loaded = true;
  return true;
}

void ReleaseOpeningKey(OpeningKey& key) {
  EVP_PKEY_free(PrivateKeyOf(key));
  key = {};
}

bool DuplicateOpeningKey(const OpeningKey& key, OpeningKey& copy) {
  // OpenSSL's keys may be used by several threads at once, each with a
  // context of its own; the copy holds a reference.
  if (!key.Loaded || EVP_PKEY_up_ref(PrivateKeyOf(key)) != 1) return false;
  copy = key;
  return true;
}

size_t RsaOaepDecrypt(const OpeningKey& key, const uint8_t* wrapped, size_t size, uint8_t* out, size_t capacity) {
  if (!key.Loaded) return 0;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(PrivateKeyOf(key), nullptr);
  uint8_t message[kLargestWrappedKey];
  size_t length = sizeof message;
  // OAEP's defaults are SHA-1 and MGF1 with SHA-1, as the format says; set
  // them anyway so that a changed default cannot change the format.
  const bool done = context != nullptr && EVP_PKEY_decrypt_init(context) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) == 1 &&
                    EVP_PKEY_decrypt(context, message, &length, wrapped, size) == 1 && length <= capacity;
  EVP_PKEY_CTX_free(context);
  if (done) std::memcpy(out, message, length);
  crypto::Wipe(message, sizeof message);
  return done ? length : 0;
}

bool MakeKeyPair(NewKeyPair& pair, char* reason, size_t reasonSize) {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kNewKeyBits));
  PKCS8_PRIV_KEY_INFO* info = pkey != nullptr ? EVP_PKEY2PKCS8(pkey) : nullptr;
  const int privateSize = info != nullptr ? i2d_PKCS8_PRIV_KEY_INFO(info, nullptr) : 0;
  bool made = privateSize > 0 && static_cast<size_t>(privateSize) <= sizeof pair.PrivateDer;
  if (made) {
    unsigned char* at = pair.PrivateDer;
    made = i2d_PKCS8_PRIV_KEY_INFO(info, &at) == privateSize;
    pair.PrivateSize = static_cast<size_t>(privateSize);
  }
  made = made && PublicKeyInfo(pkey, pair.PublicDer, sizeof pair.PublicDer, pair.PublicSize, pair.Fingerprint);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(pkey);
  if (!made) std::snprintf(reason, reasonSize, "OpenSSL could not make an RSA key of %u bits", kNewKeyBits);
  return made;
}

}  // namespace seal
#endif
