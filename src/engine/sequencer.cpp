#include "engine/sequencer.h"

#include "engine/session_copy.h"
#include "engine/session_log.h"
#include "results/record_layout.h"

namespace {

// The condition chosen so far; a number outside the table counts as 0.
uint32_t ChosenCondition() {
  const uint32_t condition = Results().Word(RecordLayout::ConditionNumber);
  return condition <= static_cast<uint32_t>(kConditionCount) ? condition : 0;
}

int32_t SequenceLength(ScreenSequence sequence) {
  int32_t length = 0;
  while (sequence[length].Kind != nullptr) ++length;
  return length;
}

// The chooser can end without a condition (999 on a skip, 0 from its
// Continue button): the run then starts over at the chooser, and the record
// holds 0 until a condition is chosen.
ScreenSequence CurrentSequence() {
  Results().SetWord(RecordLayout::ConditionNumber, ChosenCondition());
  const ScreenSequence sequence = ChosenSequence();
  if (State.NextScreenIndex < 0 || State.NextScreenIndex >= SequenceLength(sequence)) State.NextScreenIndex = 0;
  return sequence;
}

void CALLBACK RevealContinue(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  ShowWindow(window, SW_SHOW);
}

void StartResponseClock(ResultSlot time) { Results().AddWord(time.Offset, 0u - GetTickCount()); }

}  // namespace

ScreenSequence ChosenSequence() { return ConditionTable[ChosenCondition()]; }

void CALLBACK NextScreen(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  const ScreenStep& step = CurrentSequence()[State.NextScreenIndex];
  State.CurrentRecord = step.Record;
  LogScreenStarted(static_cast<uint32_t>(State.NextScreenIndex));
  step.Kind();
  State.NextScreenIndex += 1;
}

void EndScreen() {
  LogScreenEnded();
  SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(State.PreviousWndProc));
  LockWindowUpdate(State.MainWindow);
  for (ControlSlot& slot : State.ControlSlots) {
    const ControlSlot entry = slot;
    slot = {};
    if (entry.Text == nullptr && entry.Window == nullptr) break;
    if (entry.Window != nullptr) DestroyWindow(entry.Window);
  }
  LockWindowUpdate(nullptr);
  UpdateWindow(State.MainWindow);
  SetFocus(State.MainWindow);
  SetTimer(State.MainWindow, TimerId(NextScreen), kScreenGapMs, NextScreen);
  NoteGapArmed();
  // Inside the gap, whose timer already runs: the copy and the log cost it nothing.
  KeepSessionCopy(ChosenCondition() != 0);
  KeepSessionLog(ChosenCondition());
}

void CloseProgramStep() {
  FinishSessionLog();
  SendMessageA(State.MainWindow, WM_CLOSE, 0, 0);
}

void SkipScreen() {
  LogScreenSkipped();
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
}

void EndRunOnPurpose() {
  SkipScreen();
  SendMessageA(State.MainWindow, WM_CLOSE, 0, 0);
  DiscardSessionCopy();
  DiscardSessionLog();
}

void StoreAnswer(uint32_t value) {
  const AnswerRecord& record = Current<AnswerRecord>();
  Results().SetWord(record.AnswerSlot.Offset, value);
  Results().AddWord(record.TimeSlot.Offset, State.LastMessage.time);
}

void InstallScreenProc(WNDPROC procedure) {
  State.PreviousWndProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

void BeginTimedScreen(WNDPROC procedure, ResultSlot timeSlot, uint32_t continueDelay) {
  InstallScreenProc(procedure);
  StartResponseClock(timeSlot);
  ArmRevealContinue(continueDelay);
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(State.PreviousWndProc, window, message, wParam, lParam);
}

HWND ContinueButton() { return State.ControlSlots[0].Window; }

void ArmRevealContinue(uint32_t delay) {
  SetTimer(ContinueButton(), TimerId(RevealContinue), delay, RevealContinue);
}

void KillRevealContinue() { KillTimer(ContinueButton(), TimerId(RevealContinue)); }

void RevealContinueNow() {
  if (IsWindowVisible(ContinueButton())) return;
  KillRevealContinue();
  ShowWindow(ContinueButton(), SW_SHOW);
}
