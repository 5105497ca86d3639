#pragma once
// The run-time state of the program: one block that InitState zeroes before
// anything else runs, so every value no step writes is 0 in the results.
// Tables with contents of their own (LayoutCursor, the window class, the font
// sizes, all screen content) live elsewhere.
#include <windows.h>

#include <cstdint>

#include "engine/placement.h"
#include "engine/screen_record.h"
#include "results/results_record.h"

inline constexpr int kControlSlotCount = 100;
inline constexpr int kItemTableCount = 200;
inline constexpr int kFontCount = 8;

// One child control of the screen being shown: its text until it is created,
// then its window. An entry whose Text is null ends the table.
struct ControlSlot {
  const char* Text;
  HWND Window;
};

using LayoutFinishedHook = void (*)();

struct SystemSizes {
  int32_t CxBorder2;   // 2 x SM_CXBORDER
  int32_t CyBorder2;   // 2 x SM_CYBORDER
  int32_t CyEdge2;     // 2 x SM_CYEDGE
  int32_t CxSize;      // SM_CXSIZE
  int32_t CheckWidth;  // one check-box glyph of OBM_CHECKBOXES
};

// State of the lab build's experimenter tools (unused in the field build).
struct LabToolState {
  HMENU ExperimenterMenu;
  HMENU GotoMenu;
  uint32_t FirstGotoId;
  uint32_t LastGotoId;
  WNDPROC MenuPreviousProc;
  uint32_t LayoutOverlayOn;
  HDC OverlayCanvas;
  HBITMAP CanvasPreviousBitmap;
  WNDPROC OverlayPreviousProc;
  uint32_t SavedBorderBits[kControlSlotCount];
};

// The copy of the record in progress (engine/session_copy.h). Its paths are
// taken whole when the copy is created, since the saving step may change the
// working folder before it deletes the copy.
struct SessionCopyState {
  uint32_t Phase;
  char Path[MAX_PATH];
  char TempPath[MAX_PATH];
};

struct RunState {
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

  // Called when a screen's layout is finished (see SetLayoutFinishedHook).
  LayoutFinishedHook LayoutFinished;

  // IAT.
  uint32_t RandomState;
  uint32_t AcceptingKeys;
  uint32_t ErrorMarkShown;          // the error-mark control paints the red X
  WNDPROC ErrorMarkPreviousProc;    // the STATIC procedure behind it

  SessionCopyState SessionCopy;

  LabToolState Lab;
};

extern RunState State;

// Shorthands for the record being filled.
inline ResultsRecord& Results() { return State.Results; }
