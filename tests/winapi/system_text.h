#pragma once
// The system's text for an error as FormatMessageA gives it in a buffer it
// allocates: the reference the tests hold the program's error texts to.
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
