#pragma once
// The screen sequencer and the protocol every screen follows.
#include <windows.h>

#include <cstdint>

#include "engine/screen_record.h"
#include "engine/state.h"

// Sent to the main window to skip the screen being shown.
inline constexpr UINT WM_SKIPSCREEN = WM_APP + 1;
static_assert(WM_SKIPSCREEN == 0x8001);
inline constexpr uint32_t SKIPPED_ANSWER = 999;

// A timer's id is its procedure's own address, unique to the procedure.
inline UINT_PTR TimerId(TIMERPROC procedure) { return reinterpret_cast<UINT_PTR>(procedure); }

// The sequence of the condition chosen so far. A chooser that ended without
// a condition (999 on a skip) leaves a number outside the table until the
// sequencer starts it again; until then it counts as 0, the chooser.
ScreenSequence ChosenSequence();

void CALLBACK NextScreen(HWND window, UINT message, UINT_PTR id, DWORD time);
void EndScreen();
void CloseProgramStep();
// Skips the screen being shown, as Ctrl+click and the lab menu's Goto do.
void SkipScreen();
// The experimenter ends the run on purpose (Ctrl+Alt+click, the lab menu's
// Exit): the screen being shown is skipped, the program closes, and the copy
// of the record in progress goes, so the run leaves no results at all.
void EndRunOnPurpose();

void StoreAnswer(uint32_t value);

// Protocol helpers shared by the kinds.
template <class RecordType>
const RecordType& Current() { return *static_cast<const RecordType*>(State.CurrentRecord); }
void InstallScreenProc(WNDPROC procedure);
// The start shared by screens with one answer and time: the screen's
// procedure in front, the clock started after the paint, Continue armed.
void BeginTimedScreen(WNDPROC procedure, ResultSlot timeSlot, uint32_t continueDelay);
LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND ContinueButton();
void ArmRevealContinue(uint32_t delay);
void KillRevealContinue();
// Shows Continue at once, stopping its reveal timer, unless it is visible.
void RevealContinueNow();
// A BN_CLICKED notification from a control: lParam is its window.
inline bool IsButtonClick(WPARAM wParam, LPARAM lParam) { return lParam != 0 && HIWORD(wParam) == BN_CLICKED; }
