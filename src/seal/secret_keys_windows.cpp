// Windows side of secret_keys.h.
#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "seal/crypto.h"
#include "seal/key_file.h"
#include "seal/sealed_format.h"
#include "seal/secret_keys.h"

namespace seal {
namespace {

bool EndsWithPrivateSuffix(const char* name) {
  const size_t length = std::strlen(name), suffix = sizeof kPrivateKeySuffix - 1;
  return length >= suffix && lstrcmpiA(name + length - suffix, kPrivateKeySuffix) == 0;
}

// Whether the file's bytes hold a private key; false when it cannot be read.
bool FileHoldsPrivateKey(const char* name, uint64_t size) {
  if (size == 0 || size > kLargestFileSearched) return false;
  const HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char bytes[kLargestFileSearched];
  DWORD got = 0;
  const bool read = ReadFile(file, bytes, static_cast<DWORD>(size), &got, nullptr) != FALSE;
  CloseHandle(file);
  const bool holds = read && HoldsPrivateKey(bytes, got);
  crypto::Wipe(bytes, sizeof bytes);
  return holds;
}

void Note(const char* name, SecretKeysFound& found) {
  if (found.Count < SecretKeysFound::kNamesKept) {
    lstrcpynA(found.Names[found.Count], name, static_cast<int>(SecretKeysFound::kNameSize));
  }
  ++found.Count;
}

}  // namespace

void FindSecretKeys(SecretKeysFound& found) {
  found = {};
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA("*", &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const uint64_t size = (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    const bool holdsKey = FileHoldsPrivateKey(entry.cFileName, size);
    if (!holdsKey && !EndsWithPrivateSuffix(entry.cFileName)) continue;
    Note(entry.cFileName, found);
    if (holdsKey && lstrcmpiA(entry.cFileName, kPublicKeyFileName) == 0) found.PublicKeyFileIsSecret = true;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace seal
#endif
