#pragma once
// The lab build's experimenter tools: the right-click menu and the layout
// overlay. Their sources are compiled into iatstudy-lab only; callers reach
// them behind `if constexpr (kLabBuild)`.
#include <windows.h>

#include <cstdint>

inline constexpr UINT_PTR MENU_ID_LAYOUT = 2;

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
