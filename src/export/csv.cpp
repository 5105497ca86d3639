#include "export/csv.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "export/cp1252.h"
#include "results/record_layout.h"

bool CsvNeedsQuotes(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void CsvWriter::Separate() {
  if (rowStarted_) std::fputc(',', file_);
  rowStarted_ = true;
}

void CsvWriter::Text(const char* text) { Text(text, std::strlen(text)); }

void CsvWriter::Text(const char* text, size_t length) {
  Separate();
  if (!CsvNeedsQuotes(text, length)) {
    std::fwrite(text, 1, length, file_);
    return;
  }
  std::fputc('"', file_);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '"') std::fputc('"', file_);
    std::fputc(text[i], file_);
  }
  std::fputc('"', file_);
}

void CsvWriter::Cp1252Text(const char* text, size_t maxBytes) {
  // Each Windows-1252 byte becomes at most three UTF-8 bytes; longer texts
  // than a record's buffers are cut at a whole character.
  char utf8[3 * RecordLayout::TextBufferSize + 1];
  const size_t length = Cp1252ToUtf8(text, maxBytes, utf8, sizeof utf8);
  Text(utf8, length);
}

void CsvWriter::Number(uint64_t value) {
  Separate();
  std::fprintf(file_, "%" PRIu64, value);
}

void CsvWriter::Signed(int64_t value) {
  Separate();
  std::fprintf(file_, "%" PRId64, value);
}

void CsvWriter::Decimal(double value) {
  // The program never sets a locale, so printf keeps the C locale's point.
  Separate();
  if (std::fabs(value) < 5e-7) value = 0.0;  // no "-0.000000"
  std::fprintf(file_, "%.6f", value);
}

void CsvWriter::Empty() { Separate(); }

void CsvWriter::Names(const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) Text(names[i]);
}

void CsvWriter::EndRow() {
  std::fputs("\r\n", file_);
  rowStarted_ = false;
}
