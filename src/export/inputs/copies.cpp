#include "export/inputs/copies.h"

#include <algorithm>
#include <cstring>


namespace L = RecordLayout;

namespace {

uint64_t RecordHash(const unsigned char* bytes) {
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= L::RecordSize; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  for (; i < L::RecordSize; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

}  // namespace

void CopyFinder::Clear() {
  first_.clear();
  firstByHash_.clear();
  later_.clear();
  nextLater_ = 0;
}

// True when record `index` of input `input` holds the bytes of `record`.
bool CopyFinder::SameBytes(uint32_t input, uint64_t index, const ResultsRecord& record) {
  RecordReader reader(inputs_[input]);
  return reader.IsOpen() && reader.ReadIndex(index, earlier_) &&
         std::memcmp(earlier_.Bytes, record.Bytes, L::RecordSize) == 0;
}

bool CopyFinder::Note(uint32_t input, uint64_t index, const ResultsRecord& record, FILE* err) {
  const uint64_t hash = RecordHash(record.Bytes);
  const auto [from, to] = firstByHash_.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    FirstCopy& first = first_[it->second];
    if (!SameBytes(first.Input, first.Record, record)) continue;
    ++first.Copies;
    later_.push_back({input, index});
    std::fprintf(err, "iatstudy-export: %s record %llu is a copy of %s record %llu; exported once\n",
                 inputs_[input].Arg, static_cast<unsigned long long>(index), inputs_[first.Input].Arg,
                 static_cast<unsigned long long>(first.Record));
    return false;
  }
  firstByHash_.emplace(hash, static_cast<uint32_t>(first_.size()));
  first_.push_back({input, index, 0});
  return true;
}

uint32_t CopyFinder::CopiesOf(uint32_t input, uint64_t index, const ResultsRecord& record) const {
  const auto [from, to] = firstByHash_.equal_range(RecordHash(record.Bytes));
  for (auto it = from; it != to; ++it) {
    const FirstCopy& first = first_[it->second];
    if (first.Input == input && first.Record == index) return first.Copies;
  }
  return 0;
}

bool CopyFinder::IsLaterCopy(uint32_t input, uint64_t index) const {
  // Noted in the order the files are read: sorted by input, then record.
  return std::binary_search(later_.begin(), later_.end(), LaterCopy{input, index}, [](const LaterCopy& a, const LaterCopy& b) {
    return a.Input != b.Input ? a.Input < b.Input : a.Record < b.Record;
  });
}

bool CopyFinder::SkipLaterCopy(uint32_t input, uint64_t index) {
  if (nextLater_ >= later_.size() || later_[nextLater_].Input != input || later_[nextLater_].Record != index) {
    return false;
  }
  ++nextLater_;
  return true;
}
