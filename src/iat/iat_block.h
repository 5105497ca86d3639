#pragma once
// One block of IAT trials: category labels for D and K, one stimulus at a
// time, a red X until the right key, 500 ms between trials.
#include <windows.h>

void IatBlockScreen();
