#pragma once
// The results record: every value a run measures, kept as the exact bytes that
// go to results.bin. Screens address their slots by byte offset; many slots
// are unaligned, so every access copies bytes.
#include <cstdint>
#include <cstring>

#include "results/record_layout.h"

// A place in the results record: the byte offset of a word, an array or a text.
struct ResultSlot {
  uint32_t Offset;
};

struct ResultsRecord {
  unsigned char Bytes[RecordLayout::RecordSize];

  uint32_t Word(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, Bytes + offset, sizeof value);
    return value;
  }
  void SetWord(uint32_t offset, uint32_t value) { std::memcpy(Bytes + offset, &value, sizeof value); }
  // Unsigned 32-bit arithmetic that wraps: response times are built as
  // "minus the start tick, plus the answer's message time".
  void AddWord(uint32_t offset, uint32_t value) { SetWord(offset, Word(offset) + value); }
  uint16_t Half(uint32_t offset) const {
    uint16_t value;
    std::memcpy(&value, Bytes + offset, sizeof value);
    return value;
  }
  void SetHalf(uint32_t offset, uint16_t value) { std::memcpy(Bytes + offset, &value, sizeof value); }
  char* Text(uint32_t offset) { return reinterpret_cast<char*>(Bytes + offset); }
  const char* Text(uint32_t offset) const { return reinterpret_cast<const char*>(Bytes + offset); }

  // Array element i of 32-bit words starting at a slot.
  uint32_t Element(ResultSlot array, uint32_t i) const { return Word(array.Offset + 4 * i); }
  void SetElement(ResultSlot array, uint32_t i, uint32_t value) { SetWord(array.Offset + 4 * i, value); }
  void AddElement(ResultSlot array, uint32_t i, uint32_t value) { AddWord(array.Offset + 4 * i, value); }
};
static_assert(sizeof(ResultsRecord) == 25682);
