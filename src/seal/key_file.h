#pragma once
// The lab's key files: short text files, a header saying what the file is,
// the key's fingerprint, and the key itself in the usual PEM armour
// (SubjectPublicKeyInfo for the public key, PKCS #8 for the private one,
// encrypted with the lab's passphrase unless made without one), so other
// programs (openssl pkey -in NAME.private) read them too. A private key in
// openssl's own PEM, without the header, is read as well.
#include <cstddef>
#include <cstdint>

#include "seal/sealed_format.h"

namespace seal {

// EncryptedPrivate is written with FormatKeyFile; ParseKeyFile reads either
// private armour when asked for Private.
enum class KeyFileKind { Public, Private, EncryptedPrivate };

// The largest key a key file may hold, DER-encoded (an 8192-bit private key
// is about 4.8 KB), and the largest key file read at all.
inline constexpr size_t kLargestKeyDer = 6 * 1024;
inline constexpr size_t kLargestKeyFile = 16 * 1024;

// "1A2B 3C4D ..." : the 32 bytes as 16 groups of four hex digits.
inline constexpr size_t kFingerprintTextSize = 16 * 5;  // with its NUL
void FormatFingerprint(const uint8_t (&fingerprint)[kFingerprintSize], char (&out)[kFingerprintTextSize]);

// The whole text of a key file; returns its length, or 0 when out is too small.
size_t FormatKeyFile(KeyFileKind kind, const uint8_t* der, size_t derSize,
                     const uint8_t (&fingerprint)[kFingerprintSize], char* out, size_t capacity);

enum class KeyFileProblem {
  None,
  TooLarge,          // more than kLargestKeyFile bytes
  NoKeyBlock,        // no BEGIN/END lines of the expected kind
  OtherKind,         // the other kind of key (a private key where the public one belongs, or back)
  BadBase64,         // the armour's text is not base64
  NoFingerprint,     // no "Fingerprint:" line, or not 32 bytes of hex
};
const char* DescribeProblem(KeyFileProblem problem);

struct ParsedKeyFile {
  uint8_t Der[kLargestKeyDer] = {};
  size_t DerSize = 0;
  uint8_t StatedFingerprint[kFingerprintSize] = {};  // as the file's header line says
  bool HasFingerprint = false;  // a private key in openssl's PEM has no such line
  bool Encrypted = false;       // an EncryptedPrivateKeyInfo: its passphrase opens it (encrypted_key.h)
};

// Reads the text of a key file of the expected kind. The caller checks that
// the stated fingerprint is the one computed from the key (SHA-256 of the
// public key's DER), which catches a damaged file that still parses. A public
// key file must state it; a private key file may leave the line out.
KeyFileProblem ParseKeyFile(const char* text, size_t size, KeyFileKind expected, ParsedKeyFile& parsed);

// Whether the text is a private key file whose key is encrypted (so its
// passphrase must be asked for before it is loaded).
bool IsEncryptedKeyFile(const char* text, size_t size);

// Base64 (RFC 4648, with padding) used by the armour.
size_t Base64Encode(const uint8_t* bytes, size_t size, char* out, size_t capacity);
// Ignores whitespace; false on any other character outside the alphabet, on
// bad padding, or when out is too small.
bool Base64Decode(const char* text, size_t size, uint8_t* out, size_t capacity, size_t& written);

}  // namespace seal
