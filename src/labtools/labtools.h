#pragma once
// The lab build's experimenter tools: the right-click menu and the layout
// overlay. Their sources are compiled into iatstudy-lab only; callers reach
// them behind `if constexpr (kLabBuild)`.
#include <windows.h>

#include <cstdint>

#include "engine/state.h"

inline constexpr UINT_PTR MENU_ID_LAYOUT = 2;

// The tools' run-time state.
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

// Defined in this header rather than in a source of the tools: the field
// build compiles none of them, and its tests check that the state stays empty.
inline LabToolState LabTools;

void CreateExperimenterMenu();
void DestroyExperimenterMenu();
void BuildGotoMenu();
LRESULT CALLBACK ExperimenterMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void CreateLayoutOverlay();
void DestroyLayoutOverlay();
void AddControlBorders();
void RestoreControlBorders();
void DrawLayoutGrid();
LRESULT CALLBACK LayoutOverlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
