#pragma once
// The engine's run-time state: the record, the window and its display, the
// sequencer and the screen being shown, shared by the screen kinds, the IAT
// block and the lab tools. Each of them keeps the rest of its state beside
// its code; the shell's list of the run's state (shell/run_state.h) zeroes
// all of it together. Tables with contents of their own (LayoutCursor, the
// font sizes, all screen content) live elsewhere.
#include <windows.h>

#include <cstdint>

#include "engine/placement.h"
#include "engine/screen_record.h"
#include "results/results_record.h"

inline constexpr int kFontCount = 8;

// One child control of the screen being shown: its text until it is created,
// then its window. An entry whose Text is null ends the table.
struct ControlSlot {
  const char* Text;
  HWND Window;
};

struct SystemSizes {
  int32_t CxBorder2;   // 2 x SM_CXBORDER
  int32_t CyBorder2;   // 2 x SM_CYBORDER
  int32_t CyEdge2;     // 2 x SM_CYEDGE
  int32_t CxSize;      // SM_CXSIZE
  int32_t CheckWidth;  // one check-box glyph of OBM_CHECKBOXES
};

struct EngineState {
  ResultsRecord Results;

  // Shell: the one message record, the window and its device context.
  MSG LastMessage;
  HWND MainWindow;
  HDC MainDC;
  Box Stage;
  SystemSizes Metrics;
  uint32_t DpiY;
  HFONT FontTable[kFontCount];
  HFONT CurrentFont;

  // Sequencer and the screen being shown.
  ControlSlot ControlSlots[kControlSlotCount];
  const char* ItemTable[kItemTableCount];
  const ScreenRecord* CurrentRecord;
  int32_t NextScreenIndex;
  uint32_t ItemIndex;
  WNDPROC PreviousWndProc;
};

extern EngineState State;

// Shorthands for the record being filled.
inline ResultsRecord& Results() { return State.Results; }
