#include "export/text/buffered_sink.h"

bool BufferedSink::Flush() {
  if (sink_ == nullptr) return !failed_;
  if (used_ > 0 && !failed_ && !sink_(context_, buffer_, used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

// A full buffer without a sink has no room to make: it fails, and the
// bytes that follow take the place of its last ones.
void BufferedSink::MakeRoom(size_t size) {
  if (sink_ != nullptr) {
    Flush();
    return;
  }
  failed_ = true;
  used_ = kCapacity - size;
}

void BufferedSink::PutInPieces(const char* bytes, size_t size) {
  if (sink_ == nullptr) {
    failed_ = true;
    const size_t room = kCapacity - used_;
    std::memcpy(buffer_ + used_, bytes, room);
    used_ = kCapacity;
    return;
  }
  for (size_t done = 0; done < size;) {
    Reserve(1);
    const size_t n = size - done < kCapacity - used_ ? size - done : kCapacity - used_;
    std::memcpy(buffer_ + used_, bytes + done, n);
    used_ += n;
    done += n;
  }
}
