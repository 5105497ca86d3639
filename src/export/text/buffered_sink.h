#pragma once
// The export's one output buffer, under the CSV files and the page: bytes
// are gathered here and handed on in large pieces (the export writes
// hundreds of megabytes, and per-field writes were most of its time). After
// a failed hand-on the rest is dropped and the failure stays.
#include <cstddef>
#include <cstring>

class BufferedSink {
 public:
  // Where full buffers go; false when the bytes could not be written.
  using Sink = bool (*)(void* context, const char* bytes, size_t size);
  static constexpr size_t kCapacity = 1 << 16;

  // Keeps what it is given and never hands it on: at most kCapacity bytes,
  // beyond which it fails and its content is cut.
  BufferedSink() = default;
  BufferedSink(Sink sink, void* context) : sink_(sink), context_(context) {}
  ~BufferedSink() { Flush(); }
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  // Makes room for `size` more bytes (size <= kCapacity).
  void Reserve(size_t size) {
    if (used_ + size > kCapacity) MakeRoom(size);
  }
  // One byte into room made by Reserve.
  void PutReserved(char c) { buffer_[used_++] = c; }
  void Put(const char* bytes, size_t size) {
    if (used_ + size > kCapacity) {
      PutInPieces(bytes, size);
      return;
    }
    // Most pieces are a few bytes: copied here rather than through memcpy.
    if (size <= 16) {
      for (size_t i = 0; i < size; ++i) buffer_[used_ + i] = bytes[i];
    } else {
      std::memcpy(buffer_ + used_, bytes, size);
    }
    used_ += size;
  }
  // Hands on what is buffered (a sink-less buffer keeps it). False once any
  // hand-on has failed.
  bool Flush();
  bool Failed() const { return failed_; }

  const char* Data() const { return buffer_; }
  size_t Size() const { return used_; }
  void Clear() { used_ = 0; }

 private:
  void MakeRoom(size_t size);
  void PutInPieces(const char* bytes, size_t size);

  Sink sink_ = nullptr;
  void* context_ = nullptr;
  size_t used_ = 0;
  bool failed_ = false;
  char buffer_[kCapacity];
};
