#pragma once
// The reference for the program's error texts: the system's text for an
// error as the saving step always showed it (FormatMessageA, allocated).
// Shared by the Windows layer's tests and the saving tests.
#include <windows.h>

#include <string>

inline std::string SystemText(DWORD error) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = text != nullptr ? text : "";
  LocalFree(text);
  return result;
}
