#pragma once
// The Stage, the system sizes the layout needs and the eight fonts.
#include <windows.h>

#include <cstdint>

#include "engine/placement.h"

// Indices into FontTable.
enum FontIndex : int {
  FONT_8PT = 0,
  FONT_10PT = 1,
  FONT_12PT = 2,
  FONT_14PT = 3,
  FONT_16PT = 4,
  FONT_18PT = 5,
  FONT_24PT = 6,
  FONT_48PT = 7,
};

struct TextMetricsPair {
  int32_t AveCharWidth;
  int32_t LineHeight;  // tmHeight, without external leading
};

void SetUpDisplay(HWND window);
void DeleteFonts();
void SelectFont(int index);
TextMetricsPair LineMetrics();
