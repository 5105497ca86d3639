#pragma once
// The explicit and behavioural indices of participants.csv, each oriented so
// that its name says what a higher value means. An index is empty when one
// of its items was skipped (999), left without an answer (0) or its screen
// was never shown. docs/data-dictionary.md gives every formula.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "results/results_record.h"

enum class IndexRule : uint8_t {
  Mean,        // mean of the items, each oriented as the index
  Degrees,     // a thermometer option as the degrees it stands for
  Difference,  // Norwegians' degrees - Muslims' degrees
  Ticked,      // weekday boxes ticked, 0 to 7
};

// One item: its answer word, its time slot (0 when its screen was never
// shown) and whether it enters reversed (points + 1 - answer).
struct IndexItem {
  uint32_t Answer;
  uint32_t Time;
  bool Reversed;
};

struct ExplicitIndex {
  const char* Name;       // says what a higher value means
  const char* ItemsName;  // the items' columns' common start, for a scale's alpha; "" for the others
  IndexRule Rule;
  uint32_t Points;  // the answers an item may hold, 1 to Points
  const IndexItem* Items;
  uint32_t ItemCount;
  bool Whole;  // written as an integer
};

extern const ExplicitIndex ExplicitIndices[];
inline constexpr size_t kIndexCount = 12;
inline constexpr uint32_t kMaxIndexItems = 16;  // items of the longest index, checked when compiling

struct IndexValue {
  bool Has;
  double Value;
};

IndexValue ComputeIndex(const ResultsRecord& record, const ExplicitIndex& index);
void ComputeIndices(const ResultsRecord& record, IndexValue (&out)[kIndexCount]);

// Item i of a multi-item index, oriented as the index; false when it is
// missing. Used for the scales' internal consistency.
bool OrientedItem(const ResultsRecord& record, const ExplicitIndex& index, uint32_t item, double& value);
