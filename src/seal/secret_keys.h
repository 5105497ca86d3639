#pragma once
// A lab's secret key where it must never be: in a study PC's working folder.
// The study programs refuse to start beside one and the PC check fails the
// PC, so a private key copied there by mistake is found before a participant
// comes. A file is taken for a secret key when its name ends in .private or
// its bytes hold a PKCS #8 private key (key_file.h), whatever its name.
#include <cstddef>
#include <cstdint>

namespace seal {

inline constexpr char kPrivateKeySuffix[] = ".private";
// A key file is a few KB; a larger file (a program, a results file) is not read.
inline constexpr uint64_t kLargestFileSearched = 16 * 1024;

struct SecretKeysFound {
  static constexpr size_t kNamesKept = 4;
  static constexpr size_t kNameSize = 260;
  uint32_t Count = 0;                          // files found
  char Names[kNamesKept][kNameSize] = {};      // the first ones found, by name
  bool PublicKeyFileIsSecret = false;          // iatstudy.public itself holds a private key
};

// Whether a file's bytes hold a private key: a PEM block of PKCS #8 (PRIVATE
// KEY or ENCRYPTED PRIVATE KEY, as in a NAME.private or openssl's files) whose
// content is shaped as one, or such DER alone. Nothing is decrypted.
bool HoldsPrivateKey(const char* bytes, size_t size);

// The names of the files found: "A", "A and B", "A, B, C, D and 3 other files".
void ListSecretKeyNames(const SecretKeysFound& found, char* out, size_t size);

// Searches the current working folder (its files, not its subfolders). A file
// that cannot be read is judged by its name alone. Windows only.
void FindSecretKeys(SecretKeysFound& found);

}  // namespace seal
