#pragma once
// The private key file's passphrase: PKCS #8's EncryptedPrivateKeyInfo with
// PBES2 (RFC 8018), the key derived with PBKDF2-HMAC-SHA-256 and encrypted
// with AES-256-CBC, as `openssl pkcs8 -topk8 -v2 aes-256-cbc` writes it and
// `openssl pkey -passin` reads it. The DER is encoded here; the derivation
// and the cipher come from the platform (crypto.h).
#include <cstddef>
#include <cstdint>

namespace seal {

// PBKDF2-HMAC-SHA-256 iterations of a new key: OWASP's recommendation (2023).
inline constexpr uint32_t kPassphraseIterations = 600'000;
// A file asking for more is refused: opening it would take many minutes.
inline constexpr uint32_t kMostPassphraseIterations = 10'000'000;
inline constexpr size_t kPassphraseSaltSize = 16;

struct Passphrase {
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;
};

// The EncryptedPrivateKeyInfo of a PrivateKeyInfo's DER, with a fresh salt
// and IV; its length, or 0 when out is too small or a call failed.
size_t EncryptPrivateKeyInfo(const uint8_t* der, size_t size, Passphrase passphrase, uint32_t iterations,
                             uint8_t* out, size_t capacity);

enum class DecryptProblem {
  None,
  WrongPassphrase,  // the key does not decrypt to a PKCS #8 key
  Unsupported,      // another scheme, key derivation, cipher, or far too many iterations
  Damaged,          // not an EncryptedPrivateKeyInfo
};
const char* DescribeProblem(DecryptProblem problem);

// The PrivateKeyInfo's DER from an EncryptedPrivateKeyInfo. out needs room
// for size bytes; it holds nothing usable unless None comes back.
DecryptProblem DecryptPrivateKeyInfo(const uint8_t* der, size_t size, Passphrase passphrase, uint8_t* out,
                                     size_t capacity, size_t& written);

}  // namespace seal
