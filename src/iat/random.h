#pragma once
// The one random generator of the program, seeded at window creation.
#include <cstdint>

#include "iat/trial_order.h"

// The generator's state (see AdvanceRandom).
extern uint32_t RandomState;

uint32_t SeedRandom();
uint32_t RandomBelow(uint32_t n);
