#include "iat/random.h"

#include <windows.h>

#include "engine/screen_record.h"
#include "engine/state.h"

uint32_t SeedRandom() {
  POINT cursor{};
  GetCursorPos(&cursor);
  State.RandomState = SeedFrom(GetTickCount(), cursor.x, cursor.y);
  return RandomBelow(kParkMillerModulus);  // one step; the value is not used
}

uint32_t RandomBelow(uint32_t n) { return RandomBelowFrom(State.RandomState, n); }

void BuildTrialOrder(uint32_t n) {
  const auto& block = *static_cast<const IatBlockRecord*>(State.CurrentRecord);
  uint32_t order[kItemTableCount] = {};
  uint32_t keys[kItemTableCount] = {};
  ResultsRecord& results = Results();
  for (uint32_t i = 0; i <= n; ++i) keys[i] = results.Element(block.CorrectKey, i);
  ComputeTrialOrder(n, State.RandomState, order, keys);
  for (uint32_t i = 0; i <= n; ++i) {
    results.SetElement(block.TrialOrder, i, order[i]);
    results.SetElement(block.CorrectKey, i, keys[i]);
  }
}
