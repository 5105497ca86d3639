#pragma once
// Windows-1252 to UTF-8, for the texts the program stores (typed answers,
// the Windows service pack name).
#include <cstddef>

// Converts at most maxBytes bytes of text, stopping early at a NUL. The
// result is NUL-terminated and cut at a whole character when out is too
// small; 3 * maxBytes + 1 bytes always suffice. Returns the length written.
// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become the code points of the same number, as Windows converts them.
size_t Cp1252ToUtf8(const char* text, size_t maxBytes, char* out, size_t outSize);

// A file name as UTF-8 for the tables: a name that is valid UTF-8 is kept;
// any other name is read as Windows-1252 throughout (so the byte 0xF8 of a
// Latin-1 or Windows name becomes "ø"). out must hold 3 * length + 1 bytes.
size_t NameToUtf8(const char* name, size_t length, char* out, size_t outSize);
bool IsUtf8(const char* text, size_t length);
