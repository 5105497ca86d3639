#include "engine/state.h"

#include <cstdint>
#include <cstring>

RUN_STATE EngineState State;

// The first byte of the run state's section and the byte after its end.
RUN_STATE_SECTION(".runstate$a") char RunStateStart[1];
RUN_STATE_SECTION(".runstate$z") char RunStateEnd[1];

void ZeroRunState() {
  // Through integers: the markers are two objects, the span lies between them.
  const uintptr_t first = reinterpret_cast<uintptr_t>(RunStateStart);
  const uintptr_t end = reinterpret_cast<uintptr_t>(RunStateEnd);
  std::memset(reinterpret_cast<void*>(first), 0, end - first);
}
