// What sha256.h gives on every platform, around the system's hash.
#include "export/files/sha256.h"

std::string Sha256::FinishHex() {
  Sha256Digest digest;
  return Finish(digest) ? HexOf(digest) : std::string();
}

std::string HexOf(const Sha256Digest digest) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (int i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.FinishHex();
}

bool Sha256Works() {
  // FIPS 180-4's first example.
  return Sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}
