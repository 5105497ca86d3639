#include "export/csv.h"

#include <cmath>
#include <cstring>

#include "export/cp1252.h"
#include "results/record_layout.h"

namespace {

bool WriteToFile(void* context, const char* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits of value, right-aligned ending at `end`, two at a time; returns the first.
char* FormatUnsigned(uint64_t value, char* end) {
  while (value >= 100) {
    const char* pair = kDigitPairs + 2 * (value % 100);
    value /= 100;
    *--end = pair[1];
    *--end = pair[0];
  }
  if (value >= 10) {
    const char* pair = kDigitPairs + 2 * value;
    *--end = pair[1];
    *--end = pair[0];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace

bool CsvNeedsQuotes(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

CsvWriter::CsvWriter(FILE* file) : sink_(WriteToFile), context_(file), flushAt_(0) {}

CsvWriter::CsvWriter(Sink sink, void* context) : sink_(sink), context_(context), flushAt_(kBufferSize / 2) {}

bool CsvWriter::Flush() {
  if (sink_ == nullptr) return !failed_;
  if (used_ > 0 && !failed_ && !sink_(context_, buffer_, used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

void CsvWriter::Reserve(size_t size) {
  if (used_ + size > kBufferSize) Flush();
}

void CsvWriter::Separate() {
  if (rowStarted_) {
    Reserve(1);
    Put(',');
  }
  rowStarted_ = true;
}

void CsvWriter::Raw(const char* bytes, size_t size) {
  // Most fields are a few bytes: copied here rather than through memcpy.
  if (used_ + size <= kBufferSize) {
    if (size <= 16) {
      for (size_t i = 0; i < size; ++i) buffer_[used_ + i] = bytes[i];
    } else {
      std::memcpy(buffer_ + used_, bytes, size);
    }
    used_ += size;
    return;
  }
  for (size_t done = 0; done < size;) {
    Reserve(1);
    const size_t n = size - done < kBufferSize - used_ ? size - done : kBufferSize - used_;
    std::memcpy(buffer_ + used_, bytes + done, n);
    used_ += n;
    done += n;
  }
}

void CsvWriter::Fields(const CsvWriter& formatted) {
  Separate();
  Raw(formatted.buffer_, formatted.used_);
}

void CsvWriter::Fields(const char* formatted, size_t size) {
  Separate();
  Raw(formatted, size);
}

void CsvWriter::Text(const char* text) { Text(text, std::strlen(text)); }

void CsvWriter::Text(const char* text, size_t length) {
  Separate();
  if (!CsvNeedsQuotes(text, length)) {
    Raw(text, length);
    return;
  }
  Reserve(1);
  Put('"');
  for (size_t i = 0; i < length; ++i) {
    Reserve(2);
    if (text[i] == '"') Put('"');
    Put(text[i]);
  }
  Reserve(1);
  Put('"');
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
  char digits[24];
  char* const end = digits + sizeof digits;
  const char* first = FormatUnsigned(value, end);
  Raw(first, static_cast<size_t>(end - first));
}

void CsvWriter::Signed(int64_t value) {
  if (value >= 0) {
    Number(static_cast<uint64_t>(value));
    return;
  }
  Separate();
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = FormatUnsigned(0 - static_cast<uint64_t>(value), end);
  *--first = '-';
  Raw(first, static_cast<size_t>(end - first));
}

void CsvWriter::Decimal(double value) {
  // The program never sets a locale, so printf keeps the C locale's point.
  Separate();
  if (std::fabs(value) < 5e-7) value = 0.0;  // no "-0.000000"
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.6f", value);
  Raw(text, n <= 0 ? 0 : n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : sizeof text - 1);
}

void CsvWriter::Empty() { Separate(); }

void CsvWriter::Names(const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) Text(names[i]);
}

void CsvWriter::EndRow() {
  Reserve(2);
  Put('\r');
  Put('\n');
  rowStarted_ = false;
  if (used_ >= flushAt_) Flush();
}
