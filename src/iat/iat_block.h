#pragma once
// One block of IAT trials: category labels for D and K, one stimulus at a
// time, a red X until the right key, 500 ms between trials.
#include <windows.h>

#include <cstdint>

#include "engine/screen_record.h"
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

// The run-time state of the block being shown.
struct IatBlockState {
  uint32_t AcceptingKeys;          // a stimulus is shown and waits for its key
  uint32_t ErrorMarkShown;         // the error-mark control paints the red X
  WNDPROC ErrorMarkPreviousProc;   // the STATIC procedure behind it
};

extern IatBlockState IatBlock;

// Fills TrialOrder and CorrectKey of the block's results for its n stimuli,
// drawing from the program's random generator.
void BuildTrialOrder(const IatBlockRecord& block, uint32_t n);

void IatBlockScreen();
void CALLBACK ShowStimulus(HWND window, UINT message, UINT_PTR id, DWORD time);
void HandleIatKey(WPARAM character);
LRESULT CALLBACK IatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
