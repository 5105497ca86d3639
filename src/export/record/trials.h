#pragma once
// The trials of an IAT block as a results record holds them, in the order
// they were presented.
#include <cstdint>

#include "results/results_record.h"

inline constexpr uint32_t kMaxStimuli = 48;

struct Trial {
  uint32_t Position;  // trial position in the block, 0 = first
  uint32_t Stimulus;  // index into the block's stimulus list
  uint32_t FirstKey;
  uint32_t OnsetTick;
  uint32_t FirstLatency;  // 0: no response
  uint32_t CorrectionLatency;
  uint32_t CorrectKey;
  uint32_t FirstCorrect;
  // The time to the right key: the first latency when the first key was
  // right, else the correction latency; none when the right key never came.
  bool HasLatency;
  uint32_t Latency;

  bool Answered() const { return FirstLatency != 0; }
};

struct BlockTrials {
  uint32_t Block;  // 1 to 20
  uint32_t Count;  // trials presented
  bool Started;    // its trial order was built: the block was reached
  Trial Trials[kMaxStimuli];
};

// Collects the presented trials of a block (1 to 20). A block whose trial
// order was never built (its end marker is not n) was not run and has none;
// in a block that ran, a trial was presented when its stimulus got an onset
// tick or a response.
void ReadBlockTrials(const ResultsRecord& record, uint32_t block, BlockTrials& out);
