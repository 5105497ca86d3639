#pragma once
// A record as the tables and the page take it: the trials of the blocks its
// condition ran and its three scores, read and computed once.
#include <cstdint>

#include "export/record/scoring.h"
#include "export/record/trials.h"
#include "results/results_record.h"

// Local date and time at program start; Year 0 when the record holds none.
struct LocalDateTime {
  uint16_t Year, Month, Day, Hour, Minute, Second;
};

// The record's start, as its run header holds it.
LocalDateTime StartOf(const ResultsRecord& record);

struct DecodedRecord {
  uint32_t Condition;  // 1 to 8
  bool Complete;       // the run reached the saving step
  LocalDateTime Start;
  uint32_t StartTick, SaveTick;
  // Blocks[k - 1] holds block k; the blocks the condition does not run are empty.
  BlockTrials Blocks[RecordLayout::IatBlockCount];
  ScoreResult Scores[kScoreCount];  // in ScoreKind order
  bool FastFlag;                    // of the three scores together
};

// Decodes a record whose condition is 1 to 8 (checked with its file).
// `complete` is false for the record of a run that never reached its saving step.
void DecodeRecord(const ResultsRecord& record, bool complete, DecodedRecord& out);
