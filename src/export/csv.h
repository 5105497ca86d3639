#pragma once
// Rows of comma-separated values as RFC 4180 has them: fields separated by
// commas, rows ended by CR LF, and a field quoted ("...", inner quotes
// doubled) when it holds a comma, a quote, a CR or a LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>

class CsvWriter {
 public:
  explicit CsvWriter(FILE* file) : file_(file) {}

  void Text(const char* text);
  void Text(const char* text, size_t length);
  // Windows-1252 text from a record buffer of at most maxBytes bytes.
  void Cp1252Text(const char* text, size_t maxBytes);
  void Number(uint64_t value);
  void Signed(int64_t value);
  // Six decimals, with a point whatever the locale.
  void Decimal(double value);
  void Empty();
  // A whole header or fixed row from a list of names.
  void Names(const char* const* names, size_t count);
  void EndRow();

 private:
  void Separate();
  FILE* file_;
  bool rowStarted_ = false;
};

// True when the field must be quoted.
bool CsvNeedsQuotes(const char* text, size_t length);
