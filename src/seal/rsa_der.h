#pragma once
// The two DER structures of the key files, for the system's cryptography that
// speaks only its own key blobs (CryptoAPI): an RSA private key as PKCS #8
// (PrivateKeyInfo holding an RSAPrivateKey, RFC 5208 and RFC 8017) and an RSA
// public key as SubjectPublicKeyInfo (RFC 5280). DER is a format, so this is
// plain encoding; the keys themselves come from the system.
#include <cstddef>
#include <cstdint>

#include "seal/der.h"

namespace seal {

struct RsaPrivateParts {
  Bytes Modulus, PublicExponent, PrivateExponent, Prime1, Prime2, Exponent1, Exponent2, Coefficient;
};

// Reads an unencrypted PKCS #8 PrivateKeyInfo of an RSA key (version 0,
// rsaEncryption). The parts point into `der`. False on anything else.
bool ParseRsaPrivateKeyInfo(const uint8_t* der, size_t size, RsaPrivateParts& parts);

// The DER encodings; each returns its length, or 0 when out is too small.
size_t EncodeRsaPrivateKeyInfo(const RsaPrivateParts& parts, uint8_t* out, size_t capacity);
size_t EncodeRsaPublicKeyInfo(Bytes modulus, Bytes publicExponent, uint8_t* out, size_t capacity);

// Whether `der` is shaped as a PKCS #8 key (RFC 5958): a PrivateKeyInfo
// (version, algorithm, key) of any algorithm, or an EncryptedPrivateKeyInfo
// (algorithm, encrypted key). The shape alone: nothing inside is decrypted.
bool IsPkcs8Shaped(const uint8_t* der, size_t size);


}  // namespace seal
