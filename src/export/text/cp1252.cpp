#include "export/text/cp1252.h"

#include <cstdint>

#include "export/text/code_pages.h"

size_t Cp1252ToUtf8(const char* text, size_t maxBytes, char* out, size_t outSize) {
  return CodePageToUtf8(kStudyCodePage, text, maxBytes, out, outSize);
}

bool IsUtf8(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    const unsigned char lead = bytes[i];
    size_t extra;
    uint32_t code, minimum;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (length - i <= extra) return false;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

size_t NameToUtf8(const char* name, size_t length, char* out, size_t outSize) {
  if (!IsUtf8(name, length)) return Cp1252ToUtf8(name, length, out, outSize);
  const size_t n = length < outSize ? length : outSize - 1;
  for (size_t i = 0; i < n; ++i) out[i] = name[i];
  out[n] = '\0';
  return n;
}
