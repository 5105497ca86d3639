#pragma once
// The questionnaire screen kinds. Each is a ScreenKind: it builds its screen
// for CurrentRecord, takes over the main window's messages and lives on until
// it is answered or skipped.
#include <windows.h>

void MessageScreen();
void LayoutMessageScreen();
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void TitleScreen();
void LayoutTitle();
LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SingleChoiceScreen();
void LayoutSingleChoice();
LRESULT CALLBACK SingleChoiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void MultiChoiceScreen();
void TextEntryScreen();
void ItemSeriesScreen();
void PairSeriesScreen();
