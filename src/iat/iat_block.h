#pragma once
// One block of IAT trials: category labels for D and K, one stimulus at a
// time, a red X until the right key, 500 ms between trials.
#include <windows.h>

#include <cstdint>

#include "iat/trial_order.h"

// The block's controls, in ControlSlots order.
enum IatSlot : int {
  IAT_LEFT_HEADER = 0,
  IAT_RIGHT_HEADER = 1,
  IAT_LEFT_LABEL = 2,
  IAT_RIGHT_LABEL = 3,
  IAT_STIMULUS = 4,
  IAT_ERROR_MARK = 5,
};

inline constexpr UINT kTrialGapMs = 500;

void IatBlockScreen();
void CALLBACK ShowStimulus(HWND window, UINT message, UINT_PTR id, DWORD time);
void HandleIatKey(WPARAM character);
LRESULT CALLBACK IatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
