#include "engine/state.h"

EngineState State;
