#pragma once
// Records found more than once among the inputs (the same file given twice,
// copies of one results.bin from two folders): exported once, at the first
// place, with the number of copies left out.
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "export/inputs/inputs.h"
#include "results/results_record.h"

// Besides the table of record hashes (a few dozen bytes per record) it
// allocates nothing per record: a candidate copy is compared with the bytes
// of its first place, read again from that file.
class CopyFinder {
 public:
  explicit CopyFinder(const std::vector<Input>& inputs) : inputs_(inputs) {}
  void Clear();
  // Notes `record`, record `index` of input `input`, in the order the files
  // are read; false (with a message) when it is a copy of one met before.
  bool Note(uint32_t input, uint64_t index, const ResultsRecord& record, FILE* err);
  // Copies found of `record`, met first at (input, index).
  uint32_t CopiesOf(uint32_t input, uint64_t index, const ResultsRecord& record) const;
  // True when (input, index) is a later copy. Asked in the order the
  // records were noted.
  bool SkipLaterCopy(uint32_t input, uint64_t index);
  // The same question at any time, without moving on.
  bool IsLaterCopy(uint32_t input, uint64_t index) const;

 private:
  struct FirstCopy {
    uint32_t Input;
    uint64_t Record;
    uint32_t Copies;  // further byte-identical records found
  };
  struct LaterCopy {
    uint32_t Input;
    uint64_t Record;
  };
  bool SameBytes(uint32_t input, uint64_t index, const ResultsRecord& record);

  const std::vector<Input>& inputs_;
  std::vector<FirstCopy> first_;
  std::unordered_multimap<uint64_t, uint32_t> firstByHash_;  // hash -> index into first_
  std::vector<LaterCopy> later_;                              // in the order the files are read
  size_t nextLater_ = 0;
  ResultsRecord earlier_;
};
