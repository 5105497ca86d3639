#pragma once
// The one random generator of the program, seeded at window creation.
#include <cstdint>

#include "iat/trial_order.h"

uint32_t SeedRandom();
uint32_t RandomBelow(uint32_t n);
// Fills TrialOrder and CorrectKey of the current IAT block for n stimuli.
void BuildTrialOrder(uint32_t n);
