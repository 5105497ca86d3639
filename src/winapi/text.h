#pragma once
// UTF-8 and the system's UTF-16 into the caller's buffers, and the system's
// text for an error code. Invalid input (a lone surrogate, a stray byte) is
// converted as the system does without strict flags: to U+FFFD. A buffer
// that is too small gets an empty text and 0, never a cut-off character.
#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <cstring>

namespace winapi {

// Code units of `text` (length -1: up to its NUL) in the other encoding,
// without a NUL.
inline size_t Utf8Size(const wchar_t* text, int length = -1) {
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  if (length == 0) return 0;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

inline size_t Utf16Size(const char* text, int length = -1) {
  if (length < 0) length = static_cast<int>(std::strlen(text));
  if (length == 0) return 0;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// Writes `text` as UTF-8 and a NUL to out; the bytes written without the NUL.
inline size_t ToUtf8(const wchar_t* text, int length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  int size = 0;
  if (length > 0) {
    size = WideCharToMultiByte(CP_UTF8, 0, text, length, out, static_cast<int>(capacity - 1), nullptr, nullptr);
    if (size < 0) size = 0;
  }
  out[size] = '\0';
  return static_cast<size_t>(size);
}

// Writes `text` as UTF-16 and a NUL to out; the units written without the NUL.
inline size_t ToUtf16(const char* text, int length, wchar_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int size = 0;
  if (length > 0) {
    size = MultiByteToWideChar(CP_UTF8, 0, text, length, out, static_cast<int>(capacity - 1));
    if (size < 0) size = 0;
  }
  out[size] = L'\0';
  return static_cast<size_t>(size);
}

// A converted text on the stack, for a call that takes the other encoding.
template <typename From, typename To, size_t Capacity>
struct ConvertedText {
  explicit ConvertedText(const From* text, int length = -1) : Size(Convert(text, length)) {}
  const To* c_str() const { return Text; }
  To Text[Capacity];
  size_t Size;

 private:
  size_t Convert(const wchar_t* text, int length) { return ToUtf8(text, length, Text, Capacity); }
  size_t Convert(const char* text, int length) { return ToUtf16(text, length, Text, Capacity); }
};
template <size_t Capacity>
using Utf8Text = ConvertedText<wchar_t, char, Capacity>;
template <size_t Capacity>
using Utf16Text = ConvertedText<char, wchar_t, Capacity>;

// The system's text for an error code as it shows it, line break and all,
// in the ANSI code page or in UTF-16; 0 (and an empty text) when it has none.
// System texts may hold inserts such as %1, which have no arguments here.
inline size_t SystemErrorText(DWORD error, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      out, static_cast<DWORD>(capacity), nullptr);
  if (length == 0) out[0] = '\0';
  return length;
}

inline size_t SystemErrorText(DWORD error, wchar_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      out, static_cast<DWORD>(capacity), nullptr);
  if (length == 0) out[0] = L'\0';
  return length;
}

// The system's text for an error code as UTF-8, to stand inside a sentence
// of the caller's: without its final full stop and line break.
inline size_t ErrorSentence(DWORD error, char* out, size_t capacity) {
  wchar_t text[512];
  size_t length = SystemErrorText(error, text, sizeof text / sizeof text[0]);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.' ||
                        text[length - 1] == L' '))
    --length;
  if (length == 0) {
    if (capacity > 0) out[0] = '\0';
    return 0;
  }
  return ToUtf8(text, static_cast<int>(length), out, capacity);
}

}  // namespace winapi
