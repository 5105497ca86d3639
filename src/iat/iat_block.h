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
inline constexpr COLORREF kErrorMarkColour = RGB(255, 0, 0);

// A character that is no response.
inline constexpr uint32_t KEY_NONE = 0xFFFFFFFF;

// The key a WM_CHAR character stands for: its low byte folded to lower case,
// "d" for the left category, "k" for the right one.
constexpr uint32_t KeyOfCharacter(uint32_t character) {
  const uint32_t folded = (character & 0xFF) | 0x20;
  if (folded == 'd') return KEY_D;
  if (folded == 'k') return KEY_K;
  return KEY_NONE;
}

// A key whose message time lies before the onset tick was pressed while the
// word was still being painted: it is no response to that word. The unsigned
// difference read as signed stays right across the wrap of the tick counter.
constexpr bool PressedBeforeOnset(uint32_t messageTime, uint32_t onsetTick) {
  return static_cast<int32_t>(messageTime - onsetTick) < 0;
}

void IatBlockScreen();
void LayoutIatBlock();
void CALLBACK ShowStimulus(HWND window, UINT message, UINT_PTR id, DWORD time);
void NextTrial();
void HandleIatKey(WPARAM character);
void ShowErrorMark(bool draw);
LRESULT CALLBACK IatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void EndIatBlock();
