#pragma once
// Rows of comma-separated values as RFC 4180 has them: fields separated by
// commas, rows ended by CR LF, and a field quoted ("...", inner quotes
// doubled) when it holds a comma, a quote, a CR or a LF.
//
// Fields are formatted into the export's buffered sink.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export/text/buffered_sink.h"

class CsvWriter {
 public:
  using Sink = BufferedSink::Sink;

  // Keeps the fields for Fields() of another writer; never hands them on.
  CsvWriter() : flushAt_(BufferedSink::kCapacity) {}
  // Hands every finished row to the stdio file.
  explicit CsvWriter(FILE* file);
  // Hands the bytes on when the buffer is full, and at Flush.
  CsvWriter(Sink sink, void* context);
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  void Text(const char* text);
  void Text(const char* text, size_t length);
  // Text a person typed, from a record buffer of at most maxBytes bytes in
  // the PC's code page. With GuardFormulas, text that a spreadsheet would
  // run as a formula gets an apostrophe before it (see StartsLikeFormula).
  void TypedText(uint32_t codePage, const char* text, size_t maxBytes);
  // For the --excel set: typed text never becomes a formula when the file
  // opens. The plain set keeps every typed byte.
  void GuardFormulas(bool on) { guardFormulas_ = on; }
  void Number(uint64_t value);
  void Signed(int64_t value);
  // Six decimals, with a point whatever the locale.
  void Decimal(double value);
  void Empty();
  // A whole header or fixed row from a list of names.
  void Names(const char* const* names, size_t count);
  void EndRow();
  // Bytes before the first row (the byte-order mark of --excel).
  void Raw(const char* bytes, size_t size);
  // Fields formatted once by another writer (leading fields that many rows
  // share), as the next fields of this row.
  void Fields(const CsvWriter& formatted);
  // Fields already formatted as CSV (separated and quoted where needed).
  void Fields(const char* formatted, size_t size);
  // Copies what is buffered into `out` (at most `size` bytes); returns the
  // bytes copied.
  size_t Copy(char* out, size_t size) const;
  // Drops what is buffered and starts a new row (for a writer that only
  // keeps fields for Fields()).
  void Restart() {
    out_.Clear();
    rowStarted_ = false;
  }

  // Hands on what is buffered. False once any write has failed.
  bool Flush() { return out_.Flush(); }
  bool Failed() const { return out_.Failed(); }

 private:
  void Separate();

  BufferedSink out_;
  size_t flushAt_;  // EndRow hands the buffer on from this fill on
  bool rowStarted_ = false;
  bool guardFormulas_ = false;
};

// True when a spreadsheet opening the file would take a field with this
// text for a formula (or, after a tab or CR, may do so): it starts with
// =, +, -, @, a tab or a carriage return.
bool StartsLikeFormula(const char* text, size_t length);

// True when the field must be quoted.
bool CsvNeedsQuotes(const char* text, size_t length);
