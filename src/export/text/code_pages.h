#pragma once
// The single-byte Windows code pages a study PC may store typed text in
// (its ANSI code page, which the session log names): 874 (Thai) and 1250 to
// 1258. Every build converts through the same table, so the export gives the
// same bytes on Windows and natively; the table is MultiByteToWideChar's
// own, and the tests on Windows compare it with it.
#include <cstddef>
#include <cstdint>

// The code page the study's own texts are in, and the one typed text is read
// in when no session log names another.
inline constexpr uint32_t kStudyCodePage = 1252;

// Whether the export can read text of this code page.
bool IsReadableCodePage(uint32_t codePage);
// The code points the bytes 0x80 to 0xFF have in codePage (bytes below 0x80
// are ASCII in all of them); nullptr for a code page the export cannot read.
const uint16_t* HighHalfOf(uint32_t codePage);

// Converts at most maxBytes bytes of codePage text, stopping early at a NUL.
// The result is NUL-terminated and cut at a whole character when out is too
// small; 3 * maxBytes + 1 bytes always suffice. Returns the length written.
// An unreadable code page is read as 1252.
size_t CodePageToUtf8(uint32_t codePage, const char* text, size_t maxBytes, char* out, size_t outSize);
