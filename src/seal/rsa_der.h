#pragma once
// The two DER structures of the key files, for the system's cryptography that
// speaks only its own key blobs (CryptoAPI): an RSA private key as PKCS #8
// (PrivateKeyInfo holding an RSAPrivateKey, RFC 5208 and RFC 8017) and an RSA
// public key as SubjectPublicKeyInfo (RFC 5280). DER is a format, so this is
// plain encoding; the keys themselves come from the system.
#include <cstddef>
#include <cstdint>

namespace seal {

// An unsigned big-endian integer without leading zero bytes (or a span of
// bytes to encode as one), pointing into the caller's buffer.
struct Bytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

struct RsaPrivateParts {
  Bytes Modulus, PublicExponent, PrivateExponent, Prime1, Prime2, Exponent1, Exponent2, Coefficient;
};

// Reads an unencrypted PKCS #8 PrivateKeyInfo of an RSA key (version 0,
// rsaEncryption). The parts point into `der`. False on anything else.
bool ParseRsaPrivateKeyInfo(const uint8_t* der, size_t size, RsaPrivateParts& parts);

// The DER encodings; each returns its length, or 0 when out is too small.
size_t EncodeRsaPrivateKeyInfo(const RsaPrivateParts& parts, uint8_t* out, size_t capacity);
size_t EncodeRsaPublicKeyInfo(Bytes modulus, Bytes publicExponent, uint8_t* out, size_t capacity);

// The integer without its leading zero bytes.
Bytes WithoutLeadingZeros(Bytes integer);

}  // namespace seal
