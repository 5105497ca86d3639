#pragma once
// Sealing parts for the lab's public key (see sealed_format.h): a fresh
// AES-256 key and nonce per frame, the key wrapped with RSA-OAEP. The study
// programs seal with the system's cryptography (CNG and CryptoAPI); the
// native build seals with OpenSSL's libcrypto, for its tests. Nothing here
// allocates on the program's heap once the key is loaded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seal/sealed_format.h"

namespace seal {

// A public key ready to seal with; zero (Loaded false) until loaded. It lives
// in static storage: the platform's handles are kept as opaque words.
struct SealingKey {
  bool Loaded = false;
  uint8_t Fingerprint[kFingerprintSize] = {};
  uint32_t WrappedKeySize = 0;  // the modulus's length in bytes
  uintptr_t Handles[2] = {};
};

// Takes the text of a public key file (key_file.h). On failure the key stays
// unloaded and reason holds one sentence for the experimenter (what is wrong
// with the file, never a key byte).
bool LoadSealingKey(const char* text, size_t size, SealingKey& key, char* reason, size_t reasonSize);

// Releases the platform's handles; the key is unloaded again.
void ReleaseSealingKey(SealingKey& key);

struct PartOfRun {
  PartKind Kind = PartKind::Record;
  uint16_t Condition = 0;
  uint32_t Piece = 0;
  RunStart Start;
};

// The clear header of a frame that seals `size` bytes of the run for key.
inline FrameHeader HeaderOf(const SealingKey& key, const PartOfRun& run, uint32_t size) {
  FrameHeader header;
  header.Kind = run.Kind;
  header.Condition = run.Condition;
  header.Piece = run.Piece;
  header.Start = run.Start;
  header.WrappedKeySize = key.WrappedKeySize;
  header.PartSize = size;
  std::memcpy(header.Fingerprint, key.Fingerprint, kFingerprintSize);
  return header;
}

// Seals `size` bytes into one whole frame at out. Returns the frame's size,
// or 0 when out is too small (FrameSize) or a cryptographic call failed.
size_t SealPart(const SealingKey& key, const PartOfRun& run, const uint8_t* part, uint32_t size, uint8_t* out,
                size_t capacity);

}  // namespace seal
