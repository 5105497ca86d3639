#include "export/buffered_sink.h"

bool BufferedSink::Flush() {
  if (sink_ == nullptr) return !failed_;
  if (used_ > 0 && !failed_ && !sink_(context_, buffer_, used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

void BufferedSink::PutInPieces(const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    Reserve(1);
    const size_t n = size - done < kCapacity - used_ ? size - done : kCapacity - used_;
    std::memcpy(buffer_ + used_, bytes + done, n);
    used_ += n;
    done += n;
  }
}
