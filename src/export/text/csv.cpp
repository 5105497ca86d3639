#include "export/text/csv.h"

#include <cmath>
#include <cstring>

#include "export/text/code_pages.h"
#include "results/record_layout.h"

namespace {

bool WriteToFile(void* context, const char* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of value backwards from `end`, two at a time; returns
// where they begin.
char* DigitsEndingAt(uint64_t value, char* end) {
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

bool StartsLikeFormula(const char* text, size_t length) {
  if (length == 0) return false;
  switch (text[0]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      return true;
    default:
      return false;
  }
}

bool CsvNeedsQuotes(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

CsvWriter::CsvWriter(FILE* file) : out_(WriteToFile, file), flushAt_(0) {}

CsvWriter::CsvWriter(Sink sink, void* context) : out_(sink, context), flushAt_(BufferedSink::kCapacity / 2) {}

size_t CsvWriter::Copy(char* out, size_t size) const {
  const size_t n = out_.Size() < size ? out_.Size() : size;
  std::memcpy(out, out_.Data(), n);
  return n;
}

void CsvWriter::Separate() {
  if (rowStarted_) {
    out_.Reserve(1);
    out_.PutReserved(',');
  }
  rowStarted_ = true;
}

void CsvWriter::Raw(const char* bytes, size_t size) { out_.Put(bytes, size); }

void CsvWriter::Fields(const CsvWriter& formatted) {
  Separate();
  Raw(formatted.out_.Data(), formatted.out_.Size());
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
  out_.Reserve(1);
  out_.PutReserved('"');
  for (size_t i = 0; i < length; ++i) {
    out_.Reserve(2);
    if (text[i] == '"') out_.PutReserved('"');
    out_.PutReserved(text[i]);
  }
  out_.Reserve(1);
  out_.PutReserved('"');
}

void CsvWriter::TypedText(uint32_t codePage, const char* text, size_t maxBytes) {
  // Each byte becomes at most three UTF-8 bytes, so a buffer's whole text
  // fits, with a byte before it for the apostrophe.
  char utf8[1 + 3 * RecordLayout::TextBufferSize + 1];
  size_t length = CodePageToUtf8(codePage, text, maxBytes, utf8 + 1, sizeof utf8 - 1);
  const char* field = utf8 + 1;
  if (guardFormulas_ && StartsLikeFormula(field, length)) {
    utf8[0] = '\'';
    field = utf8;
    ++length;
  }
  Text(field, length);
}

void CsvWriter::Number(uint64_t value) {
  Separate();
  char digits[24];
  char* const end = digits + sizeof digits;
  const char* first = DigitsEndingAt(value, end);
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
  char* first = DigitsEndingAt(0 - static_cast<uint64_t>(value), end);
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
  out_.Reserve(2);
  out_.PutReserved('\r');
  out_.PutReserved('\n');
  rowStarted_ = false;
  if (out_.Size() >= flushAt_) Flush();
}
