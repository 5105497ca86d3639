#include "seal/encrypted_key.h"

#include "seal/crypto.h"
#include "seal/der.h"
#include "seal/key_file.h"
#include "seal/rsa_der.h"

namespace seal {
namespace {

using namespace der::tags;
using der::ElementSize;

// The object identifiers' contents (RFC 8018, NIST).
constexpr uint8_t kPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr uint8_t kPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr uint8_t kHmacSha256[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09};
constexpr uint8_t kAes256Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a};
// PBKDF2's prf: AlgorithmIdentifier { hmacWithSHA256, NULL }.
constexpr uint8_t kPrf[] = {0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09, 0x05, 0x00};
constexpr size_t kAesKeyBytes = 32;
constexpr size_t kLargestCipher = kLargestKeyDer + crypto::kCbcIvSize;

struct Pbes2Parameters {
  Bytes Salt, Iv, Cipher;
  uint32_t Iterations = 0;
};

// The iteration count as the INTEGER's big-endian bytes.
Bytes IterationBytes(uint32_t iterations, uint8_t (&bytes)[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(iterations >> (24 - 8 * i));
  return WithoutLeadingZeros({bytes, 4});
}

size_t Encode(const Pbes2Parameters& p, uint8_t* out, size_t capacity) {
  uint8_t iterationBytes[4];
  const Bytes iterations = IterationBytes(p.Iterations, iterationBytes);
  const size_t kdfParameters = ElementSize(p.Salt.Size) + ElementSize(der::IntegerContent(iterations)) + sizeof kPrf;
  const size_t kdf = ElementSize(sizeof kPbkdf2) + ElementSize(kdfParameters);
  const size_t scheme = ElementSize(sizeof kAes256Cbc) + ElementSize(p.Iv.Size);
  const size_t parameters = ElementSize(kdf) + ElementSize(scheme);
  const size_t algorithm = ElementSize(sizeof kPbes2) + ElementSize(parameters);
  der::Writer w(out, capacity);
  w.Header(kSequence, ElementSize(algorithm) + ElementSize(p.Cipher.Size));
  w.Header(kSequence, algorithm).Element(kObjectId, {kPbes2, sizeof kPbes2}).Header(kSequence, parameters);
  w.Header(kSequence, kdf).Element(kObjectId, {kPbkdf2, sizeof kPbkdf2}).Header(kSequence, kdfParameters);
  w.Element(kOctetString, p.Salt).Integer(iterations).Raw(kPrf, sizeof kPrf);
  w.Header(kSequence, scheme).Element(kObjectId, {kAes256Cbc, sizeof kAes256Cbc}).Element(kOctetString, p.Iv);
  w.Element(kOctetString, p.Cipher);
  return w.Length();
}

// PBKDF2's parameters: the salt, the count, an optional key length (32),
// and the prf, which must be HMAC-SHA-256 (absent means HMAC-SHA-1).
DecryptProblem ReadKdfParameters(der::Reader kdf, Pbes2Parameters& p) {
  der::Reader parameters(nullptr, 0), prf(nullptr, 0);
  Bytes iterations, keyLength;
  if (!kdf.Element(kSequence, parameters) || !parameters.Content(kOctetString, p.Salt) ||
      !parameters.Integer(iterations)) {
    return DecryptProblem::Damaged;
  }
  if (iterations.Size > 4) return DecryptProblem::Unsupported;
  for (size_t i = 0; i < iterations.Size; ++i) p.Iterations = (p.Iterations << 8) | iterations.Data[i];
  if (p.Iterations == 0 || p.Iterations > kMostPassphraseIterations) return DecryptProblem::Unsupported;
  if (parameters.NextIs(kInteger) &&
      (!parameters.Integer(keyLength) || keyLength.Size != 1 || keyLength.Data[0] != kAesKeyBytes)) {
    return DecryptProblem::Unsupported;
  }
  if (parameters.AtEnd() || !parameters.Element(kSequence, prf) || !prf.Oid(kHmacSha256, sizeof kHmacSha256)) {
    return DecryptProblem::Unsupported;
  }
  return DecryptProblem::None;
}

DecryptProblem Decode(const uint8_t* data, size_t size, Pbes2Parameters& p) {
  der::Reader outer(data, size), info(nullptr, 0), algorithm(nullptr, 0), parameters(nullptr, 0),
      kdf(nullptr, 0), scheme(nullptr, 0);
  if (!outer.Element(kSequence, info) || !outer.AtEnd() || !info.Element(kSequence, algorithm)) {
    return DecryptProblem::Damaged;
  }
  if (!algorithm.Oid(kPbes2, sizeof kPbes2)) return DecryptProblem::Unsupported;
  if (!algorithm.Element(kSequence, parameters) || !parameters.Element(kSequence, kdf) ||
      !parameters.Element(kSequence, scheme) || !info.Content(kOctetString, p.Cipher)) {
    return DecryptProblem::Damaged;
  }
  if (!kdf.Oid(kPbkdf2, sizeof kPbkdf2) || !scheme.Oid(kAes256Cbc, sizeof kAes256Cbc)) {
    return DecryptProblem::Unsupported;
  }
  const DecryptProblem problem = ReadKdfParameters(kdf, p);
  if (problem != DecryptProblem::None) return problem;
  if (!scheme.Content(kOctetString, p.Iv) || p.Iv.Size != crypto::kCbcIvSize || p.Cipher.Size == 0 ||
      p.Cipher.Size % crypto::kCbcIvSize != 0 || p.Cipher.Size > kLargestCipher) {
    return DecryptProblem::Damaged;
  }
  return DecryptProblem::None;
}

bool DeriveKey(Passphrase passphrase, const Pbes2Parameters& p, uint8_t (&key)[kAesKeyBytes]) {
  return crypto::Pbkdf2Sha256(passphrase.Bytes, passphrase.Size, p.Salt.Data, p.Salt.Size, p.Iterations, key,
                              sizeof key);
}

}  // namespace

const char* DescribeProblem(DecryptProblem problem) {
  switch (problem) {
    case DecryptProblem::None: return "no problem";
    case DecryptProblem::WrongPassphrase: return "the passphrase is wrong (or the key file was changed)";
    case DecryptProblem::Unsupported:
      return "its key is encrypted in a way this program does not read (it reads PBES2 with PBKDF2-HMAC-SHA-256 "
             "and AES-256-CBC, as openssl pkcs8 -topk8 -v2 aes-256-cbc writes)";
    case DecryptProblem::Damaged: return "its encrypted key is damaged";
  }
  return "unknown problem";
}

size_t EncryptPrivateKeyInfo(const uint8_t* der, size_t size, Passphrase passphrase, uint32_t iterations,
                             uint8_t* out, size_t capacity) {
  uint8_t salt[kPassphraseSaltSize], iv[crypto::kCbcIvSize], key[kAesKeyBytes], cipher[kLargestCipher];
  Pbes2Parameters p;
  p.Salt = {salt, sizeof salt};
  p.Iv = {iv, sizeof iv};
  p.Iterations = iterations;
  size_t cipherSize = 0;
  const bool encrypted = size <= kLargestKeyDer && iterations > 0 && iterations <= kMostPassphraseIterations &&
                         crypto::RandomBytes(salt, sizeof salt) && crypto::RandomBytes(iv, sizeof iv) &&
                         DeriveKey(passphrase, p, key) &&
                         crypto::AesCbcEncrypt(key, iv, der, size, cipher, sizeof cipher, cipherSize);
  crypto::Wipe(key, sizeof key);
  p.Cipher = {cipher, cipherSize};
  return encrypted ? Encode(p, out, capacity) : 0;
}

DecryptProblem DecryptPrivateKeyInfo(const uint8_t* der, size_t size, Passphrase passphrase, uint8_t* out,
                                     size_t capacity, size_t& written) {
  written = 0;
  Pbes2Parameters p;
  const DecryptProblem problem = Decode(der, size, p);
  if (problem != DecryptProblem::None) return problem;
  uint8_t key[kAesKeyBytes];
  uint8_t plain[kLargestCipher + crypto::kCbcIvSize];
  size_t plainSize = 0;
  const bool decrypted = DeriveKey(passphrase, p, key) &&
                         crypto::AesCbcDecrypt(key, p.Iv.Data, p.Cipher.Data, p.Cipher.Size, plain, sizeof plain,
                                               plainSize) &&
                         IsPkcs8Shaped(plain, plainSize) && plainSize <= capacity;
  crypto::Wipe(key, sizeof key);
  if (decrypted) {
    std::memcpy(out, plain, plainSize);
    written = plainSize;
  }
  crypto::Wipe(plain, sizeof plain);
  return decrypted ? DecryptProblem::None : DecryptProblem::WrongPassphrase;
}

}  // namespace seal
