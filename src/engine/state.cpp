#include "engine/state.h"

RunState State;
