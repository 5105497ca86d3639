#pragma once
// SHA-256 (FIPS 180-4), for the manifest of an export and its check: the
// outputs' and inputs' digests, and the set's identity made from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = uint8_t[32];

class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const void* data, size_t size);
  // Ends the message; the object must be Reset before it takes another.
  void Finish(Sha256Digest digest);
  // The digest in 64 lower-case hexadecimal digits.
  std::string FinishHex();

 private:
  void Compress(const uint8_t* block);
  uint32_t state_[8];
  uint64_t length_;  // bytes so far
  uint8_t block_[64];
  size_t used_;
};

std::string Sha256Hex(std::string_view bytes);
std::string HexOf(const Sha256Digest digest);
