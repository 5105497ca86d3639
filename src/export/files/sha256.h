#pragma once
// SHA-256, for the manifest of an export and its check: the outputs' and
// inputs' digests, and the set's identity made from them. The hashing is
// the system's: OpenSSL's libcrypto natively, CNG (bcrypt.dll) on Windows,
// both of which use the processor's SHA instructions where it has them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = uint8_t[32];

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // Ends the message; the object must be Reset before it takes another.
  // False (and the digest all zero) when the system's hash failed at any
  // step since the Reset.
  bool Finish(Sha256Digest digest);
  // The digest in 64 lower-case hexadecimal digits; empty when it failed.
  std::string FinishHex();

 private:
  void* context_ = nullptr;  // the library's hash state
  bool failed_ = false;
};

std::string Sha256Hex(std::string_view bytes);
std::string HexOf(const Sha256Digest digest);

// Whether the system's SHA-256 gives the standard digest of a known
// message: checked once before a run relies on it.
bool Sha256Works();
