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
void LayoutMessageScreen();
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void TitleScreen();
void LayoutTitle();
LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SingleChoiceScreen();
void LayoutSingleChoice();
LRESULT CALLBACK SingleChoiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void MultiChoiceScreen();
void LayoutMultiChoice();
// Writes the ending value and every box's state to the answer array.
void StoreCheckStates(uint32_t value);
LRESULT CALLBACK MultiChoiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void TextEntryScreen();
void LayoutTextEntry();
void StoreEnteredText();
LRESULT CALLBACK TextEntryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void ItemSeriesScreen();
void LayoutItemSeries();
void CALLBACK ShowItem(HWND window, UINT message, UINT_PTR id, DWORD time);
void NextItem();
// The answer and the time of the item (or pair) at ItemIndex.
void StoreItemAnswer(uint32_t value);
LRESULT CALLBACK ItemSeriesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void PairSeriesScreen();
void LayoutPairSeries();
void CALLBACK ShowPair(HWND window, UINT message, UINT_PTR id, DWORD time);
void NextPair();
LRESULT CALLBACK PairSeriesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
