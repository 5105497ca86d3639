#include "iat/random.h"

#include <windows.h>

uint32_t RandomState;

uint32_t SeedRandom() {
  POINT cursor{};
  GetCursorPos(&cursor);
  RandomState = SeedFrom(GetTickCount(), cursor.x, cursor.y);
  return RandomBelow(kParkMillerModulus);  // one step; the value is not used
}

uint32_t RandomBelow(uint32_t n) { return RandomBelowFrom(RandomState, n); }
