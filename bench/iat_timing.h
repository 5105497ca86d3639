#pragma once
// The IAT figures of a driven run, from the results record the program wrote
// and the driver's log of the keys it injected. Pure computation.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "results/record_layout.h"
#include "results/results_record.h"

// One key the driver injected, as its log holds it.
struct InjectedKey {
  uint32_t Block;     // ordinal of the driven block, 0 for the first one driven
  uint32_t Position;  // trial position within the block
  bool Right;         // the right key for the word (else a deliberate error)
  uint32_t Tick;      // GetTickCount (brought up to date) just before SendInput
  uint32_t SeenTick;  // when the driver first saw the word
};

// A block of the record that showed at least one word.
struct ShownBlock {
  uint32_t Index;      // 0..19, as in RecordLayout::IatBlock
  uint32_t FirstOnset;
};

inline uint32_t Array(const ResultsRecord& r, const RecordLayout::IatBlockPlace& place, RecordLayout::IatArray which,
                      uint32_t i) {
  return r.Word(place.Array(which) + 4 * i);
}

// The blocks that showed words, in the order they ran (by the onset of their
// first trial). Blocks that were skipped before their first word keep all
// onsets at 0.
inline std::vector<ShownBlock> ShownBlocks(const ResultsRecord& r) {
  using namespace RecordLayout;
  std::vector<ShownBlock> shown;
  for (uint32_t b = 0; b < IatBlockCount; ++b) {
    const IatBlockPlace place = IatBlock(b);
    const uint32_t first = Array(r, place, TrialOrder, 0);
    if (first >= place.Stimuli) continue;
    const uint32_t onset = Array(r, place, OnsetTick, first);
    if (onset != 0) shown.push_back({b, onset});
  }
  std::sort(shown.begin(), shown.end(),
            [](const ShownBlock& a, const ShownBlock& b) { return static_cast<int32_t>(a.FirstOnset - b.FirstOnset) < 0; });
  return shown;
}

// The message time of the right key of the stimulus at a trial position:
// its onset plus the correction latency after a wrong first key, else plus
// the first latency.
inline uint32_t RightKeyTime(const ResultsRecord& r, const RecordLayout::IatBlockPlace& place, uint32_t stimulus) {
  using namespace RecordLayout;
  const uint32_t onset = Array(r, place, OnsetTick, stimulus);
  const bool firstRight = Array(r, place, FirstCorrect, stimulus) == 1;
  return onset + Array(r, place, firstRight ? FirstLatency : CorrectionLatency, stimulus);
}

// For every pair of consecutive trials of a block that showed all its words:
// the next onset minus the right key of the trial before, minus the 500 ms
// the program waits on purpose.
inline std::vector<double> InterTrialExcess(const ResultsRecord& r, const std::vector<ShownBlock>& shown,
                                            uint32_t gapMs) {
  using namespace RecordLayout;
  std::vector<double> excess;
  for (const ShownBlock& block : shown) {
    const IatBlockPlace place = IatBlock(block.Index);
    for (uint32_t p = 0; p + 1 < place.Stimuli; ++p) {
      const uint32_t s = Array(r, place, TrialOrder, p);
      const uint32_t next = Array(r, place, TrialOrder, p + 1);
      const uint32_t nextOnset = Array(r, place, OnsetTick, next);
      if (nextOnset == 0) break;  // the block was left here
      excess.push_back(static_cast<double>(static_cast<int32_t>(nextOnset - RightKeyTime(r, place, s) - gapMs)));
    }
  }
  return excess;
}

struct KeyMatch {
  std::vector<double> KeyToRecord;  // stored message time minus injected tick, per key
  std::vector<double> SeenAfterOnset;  // driver's first sight of the word minus the onset tick, per trial
  uint32_t Unmatched = 0;           // keys whose trial or block the record does not have
  uint32_t WrongJudged = 0;         // first keys whose stored correctness disagrees with the driver
  std::vector<std::string> Faults;  // the first few disagreements, spelled out
};

// Pairs each injected key with the time the record stores for it: the first
// key of a trial with onset + FirstLatency, the right key after an error with
// onset + CorrectionLatency.
inline KeyMatch MatchKeys(const ResultsRecord& r, const std::vector<ShownBlock>& shown,
                          const std::vector<InjectedKey>& keys) {
  using namespace RecordLayout;
  KeyMatch match;
  auto fault = [&match](std::string text) {
    if (match.Faults.size() < 5) match.Faults.push_back(std::move(text));
  };
  for (size_t k = 0; k < keys.size(); ++k) {
    const InjectedKey& key = keys[k];
    const bool firstOfTrial =
        k == 0 || keys[k - 1].Block != key.Block || keys[k - 1].Position != key.Position;
    if (key.Block >= shown.size()) {
      ++match.Unmatched;
      continue;
    }
    const IatBlockPlace place = IatBlock(shown[key.Block].Index);
    if (key.Position >= place.Stimuli) {
      ++match.Unmatched;
      continue;
    }
    const uint32_t s = Array(r, place, TrialOrder, key.Position);
    const uint32_t onset = Array(r, place, OnsetTick, s);
    if (s >= place.Stimuli || onset == 0) {
      ++match.Unmatched;
      continue;
    }
    uint32_t stored;
    if (firstOfTrial) {
      match.SeenAfterOnset.push_back(static_cast<double>(static_cast<int32_t>(key.SeenTick - onset)));
      stored = onset + Array(r, place, FirstLatency, s);
      if ((Array(r, place, FirstCorrect, s) == 1) != key.Right) {
        ++match.WrongJudged;
        fault("block " + std::to_string(shown[key.Block].Index + 1) + " trial " + std::to_string(key.Position) +
              ": first key stored as " + (key.Right ? "wrong" : "right"));
      }
    } else {
      stored = onset + Array(r, place, CorrectionLatency, s);
    }
    const auto difference = static_cast<int32_t>(stored - key.Tick);
    match.KeyToRecord.push_back(difference);
  }
  return match;
}
