#pragma once
// The questionnaire screen kinds. Each is a ScreenKind: it builds its screen
// for CurrentRecord, takes over the main window's messages and lives on until
// it is answered or skipped.
#include <windows.h>

#include <cstdint>

// Message and title screens: Continue stores its id, a skip stores
// SKIPPED_ANSWER; both end the screen.
LRESULT ContinueOrSkipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void MessageScreen();
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void TitleScreen();
void SingleChoiceScreen();
void MultiChoiceScreen();
void TextEntryScreen();
void ItemSeriesScreen();
void PairSeriesScreen();
