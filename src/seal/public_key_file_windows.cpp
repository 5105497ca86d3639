// Windows side of public_key_file.h.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "seal/key_file.h"
#include "seal/public_key_file.h"

namespace seal {
namespace {

void SystemReason(const char* what, DWORD error, char* reason, size_t reasonSize) {
  char system[256] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system,
                     sizeof system, nullptr) == 0) {
    std::snprintf(system, sizeof system, "Windows error %lu", static_cast<unsigned long>(error));
  }
  for (char* c = system; *c != '\0'; ++c) {
    if (*c == '\r' || *c == '\n') *c = ' ';
  }
  std::snprintf(reason, reasonSize, "%s: %s", what, system);
}

constexpr bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

PublicKeyFound LoadPublicKeyFile(const char* path, SealingKey& key, char* reason, size_t reasonSize) {
  ReleaseSealingKey(key);
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return PublicKeyFound::Absent;
    SystemReason("it cannot be read", error, reason, reasonSize);
    return PublicKeyFound::Refused;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    std::snprintf(reason, reasonSize, "it is a folder, not a key file");
    return PublicKeyFound::Refused;
  }
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SystemReason("it cannot be read", GetLastError(), reason, reasonSize);
    return PublicKeyFound::Refused;
  }
  // One byte more than a key file may hold, so a larger file is seen as such.
  char text[kLargestKeyFile + 1];
  DWORD size = 0;
  bool read = true;
  while (read && size < sizeof text) {
    DWORD got = 0;
    read = ReadFile(file, text + size, static_cast<DWORD>(sizeof text - size), &got, nullptr) != FALSE;
    if (got == 0) break;
    size += got;
  }
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!read) {
    SystemReason("it cannot be read", error, reason, reasonSize);
    return PublicKeyFound::Refused;
  }
  return LoadSealingKey(text, size, key, reason, reasonSize) ? PublicKeyFound::Loaded : PublicKeyFound::Refused;
}

}  // namespace seal
#endif
