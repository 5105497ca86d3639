#pragma once
// The text record of results.txt: 162 lines of fixed-width fields and three
// text lines, formatted into a sink so that the layout is independent of the
// file that receives it.
#include <cstdint>

#include "results/results_record.h"

// Receives the record piece by piece, one field at a time. After a piece
// fails, the rest of the record is dropped, so the writer stops at the first
// failed write and its reason stays with GetLastError.
class TextSink {
 public:
  void Put(const char* bytes, uint32_t count) {
    if (!failed_) failed_ = !Take(bytes, count);
  }
  bool Failed() const { return failed_; }

 protected:
  ~TextSink() = default;
  // Takes all count bytes; false when they could not all be taken.
  virtual bool Take(const char* bytes, uint32_t count) = 0;

 private:
  bool failed_ = false;
};

inline constexpr uint32_t kTextRecordLines = 162;
inline constexpr uint32_t kMaxFieldWidth = 11;

// The digits of the largest value FormatUnsigned takes.
inline constexpr uint32_t kMostNumberWidth = 20;

// The value in decimal, right-aligned in at least width characters, padded
// on the left with pad (' ' as printf's "%<width>llu", '0' as "%0<width>llu");
// returns the characters written, at most max(width, kMostNumberWidth), with
// no NUL. The one number formatter of the results files, the run's file
// names and the session log.
constexpr uint32_t FormatUnsigned(char* buffer, uint64_t value, uint32_t width, char pad = ' ') {
  char digits[kMostNumberWidth] = {};
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  uint32_t length = 0;
  for (; length + count < width; ++length) buffer[length] = pad;
  while (count > 0) buffer[length++] = digits[--count];
  return length;
}

// A value right-aligned in a field of exactly width characters: padded with
// spaces on the left, or cut to its first width digits (999 in width 1 is 9).
void WriteField(TextSink& out, uint32_t value, uint32_t width);
void WriteShortField(TextSink& out, uint16_t value, uint32_t width);
// count consecutive 32-bit values of the record from offset, then a line break.
void WriteFieldRow(TextSink& out, const ResultsRecord& record, uint32_t offset, uint32_t width, uint32_t count);
// A NUL-terminated text of a buffer of bufferSize bytes, with every CR and LF
// turned into '|' in the buffer itself, then a line break.
void WriteTextLine(TextSink& out, char* text, uint32_t bufferSize);
void WriteLineBreak(TextSink& out);

// The whole record of one run. The record's three texts are changed in place
// (CR and LF become '|').
void WriteTextRecord(ResultsRecord& record, TextSink& out);
