#include "export/text/cp1252.h"

#include <cstdint>
#include <iterator>

namespace {

// Code points of the bytes 0x80 to 0x9F; the others equal their byte value.
constexpr uint16_t HighControls[] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};
static_assert(std::size(HighControls) == 0xA0 - 0x80, "a code point for every byte 0x80 to 0x9F");

constexpr uint32_t CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : byte;
}

// Writes the UTF-8 form of a code point below 0x10000; returns its length.
size_t EncodeUtf8(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

}  // namespace

size_t Cp1252ToUtf8(const char* text, size_t maxBytes, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  size_t length = 0;
  for (size_t i = 0; i < maxBytes && text[i] != '\0'; ++i) {
    char encoded[3];
    const size_t n = EncodeUtf8(CodePoint(static_cast<unsigned char>(text[i])), encoded);
    if (length + n + 1 > outSize) break;
    for (size_t k = 0; k < n; ++k) out[length++] = encoded[k];
  }
  out[length] = '\0';
  return length;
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
