#pragma once
// Rows of comma-separated values as RFC 4180 has them: fields separated by
// commas, rows ended by CR LF, and a field quoted ("...", inner quotes
// doubled) when it holds a comma, a quote, a CR or a LF.
//
// Fields are formatted into the writer's own buffer and handed on in large
// pieces: the export writes hundreds of megabytes, and per-field stdio
// calls were most of its time.
#include <cstddef>
#include <cstdint>
#include <cstdio>

class CsvWriter {
 public:
  // Where full buffers go; false when the bytes could not be written.
  using Sink = bool (*)(void* context, const char* bytes, size_t size);

  // Keeps the fields for Fields() of another writer; never hands them on.
  CsvWriter() : sink_(nullptr), context_(nullptr), flushAt_(kBufferSize) {}
  // Hands every finished row to the stdio file.
  explicit CsvWriter(FILE* file);
  // Hands the bytes on when the buffer is full, and at Flush.
  CsvWriter(Sink sink, void* context);
  ~CsvWriter() { Flush(); }
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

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
  // Bytes before the first row (the byte-order mark of --excel).
  void Raw(const char* bytes, size_t size);
  // Fields formatted once by another writer (leading fields that many rows
  // share), as the next fields of this row.
  void Fields(const CsvWriter& formatted);
  // Fields already formatted as CSV (separated and quoted where needed).
  void Fields(const char* formatted, size_t size);
  // Drops what is buffered and starts a new row (for a writer that only
  // keeps fields for Fields()).
  // Copies what is buffered into `out` (at most `size` bytes); returns the
  // bytes copied.
  size_t Copy(char* out, size_t size) const {
    const size_t n = used_ < size ? used_ : size;
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[i];
    return n;
  }
  void Restart() {
    used_ = 0;
    rowStarted_ = false;
  }

  // Hands on what is buffered. False once any write has failed.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  static constexpr size_t kBufferSize = 1 << 16;
  void Separate();
  // Makes room for `size` more bytes (size <= kBufferSize).
  void Reserve(size_t size);
  void Put(char c) { buffer_[used_++] = c; }

  Sink sink_;
  void* context_;
  size_t flushAt_;  // EndRow hands the buffer on from this fill on
  size_t used_ = 0;
  bool rowStarted_ = false;
  bool failed_ = false;
  char buffer_[kBufferSize];
};

// True when the field must be quoted.
bool CsvNeedsQuotes(const char* text, size_t length);
