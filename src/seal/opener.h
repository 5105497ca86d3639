#pragma once
// Opening sealed frames with the lab's private key, and making the key pair:
// the export's side of sealing (see sealed_format.h). The RSA half comes from
// the platform (CryptoAPI on Windows, OpenSSL natively), the AES half from
// crypto.h. A frame is opened in two steps so that the slow one, unwrapping
// its AES key with the private key, is done once per frame however often the
// export reads the frame again.
#include <cstddef>
#include <cstdint>

#include "seal/encrypted_key.h"
#include "seal/key_file.h"
#include "seal/sealed_format.h"

namespace seal {

// A private key ready to open with; zero (Loaded false) until loaded.
struct OpeningKey {
  bool Loaded = false;
  uint8_t Fingerprint[kFingerprintSize] = {};  // of its public key
  uint32_t ModulusSize = 0;                    // bytes: the size of a wrapped key
  uintptr_t Handles[2] = {};
};

// Takes the text of a private key file and, for an encrypted one, its
// passphrase. On failure the key stays unloaded and reason holds one sentence
// (what is wrong with the file or the passphrase, never a key byte).
bool LoadOpeningKey(const char* text, size_t size, Passphrase passphrase, OpeningKey& key, char* reason,
                    size_t reasonSize);
// The same from the key's PKCS #8 DER, with no fingerprint line to check.
bool LoadOpeningKeyDer(const uint8_t* der, size_t size, OpeningKey& key);
void ReleaseOpeningKey(OpeningKey& key);
// A second handle of the same key, for another thread; released as any key.
bool DuplicateOpeningKey(const OpeningKey& key, OpeningKey& copy);

// RSA-OAEP (SHA-1, MGF1 with SHA-1, empty label) decryption of `size`
// big-endian bytes; the message's length, or 0 when it does not decrypt.
size_t RsaOaepDecrypt(const OpeningKey& key, const uint8_t* wrapped, size_t size, uint8_t* out, size_t capacity);

enum class FrameProblem {
  None,
  OtherKey,        // sealed for another key (the header's fingerprint differs)
  KeyNotUnwrapped, // the wrapped key does not decrypt: changed, or another key
  NotAuthentic,    // the tag does not fit: the part or the header was changed or moved
};
const char* DescribeProblem(FrameProblem problem);

// The frame's AES key (the private-key operation). `frame` holds the whole frame.
FrameProblem UnwrapFrameKey(const OpeningKey& key, const FrameHeader& header, const uint8_t* frame,
                            uint8_t (&aesKey)[kAesKeySize]);
// The part (header.PartSize bytes into out), checked against its tag with the
// frame's first kHeaderSize bytes as additional data.
FrameProblem OpenPart(const uint8_t (&aesKey)[kAesKeySize], const FrameHeader& header, const uint8_t* frame,
                      uint8_t* out);

// A new RSA key pair for the lab: its public key (SubjectPublicKeyInfo) and
// private key (PKCS #8), DER-encoded, and the fingerprint.
inline constexpr uint32_t kNewKeyBits = 3072;
struct NewKeyPair {
  uint8_t PublicDer[kLargestKeyDer] = {};
  size_t PublicSize = 0;
  uint8_t PrivateDer[kLargestKeyDer] = {};
  size_t PrivateSize = 0;
  uint8_t Fingerprint[kFingerprintSize] = {};
};
bool MakeKeyPair(NewKeyPair& pair, char* reason, size_t reasonSize);

}  // namespace seal
