// A question with a column of check boxes, any number of which may apply.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"

namespace {

constexpr int kFirstBoxSlot = 2;

const MultiChoiceRecord& Record() { return Current<MultiChoiceRecord>(); }

void LayoutMultiChoice() {
  BeginScreenLayout(Record().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();
  // Automatic check boxes tick themselves; ids count from 1.
  SetCursorKind("BUTTON", STYLE_CHECK_OPTION, 1);
  LayoutCursor.Y += LayoutCursor.Height;
  PlaceOptionColumn(&State.ControlSlots[kFirstBoxSlot]);
  FinishScreenLayout();
}

// Entry 0 of the answer array is how the screen ended, entry k the state of box k.
void StoreCheckStates(uint32_t value) {
  ResultsRecord& results = Results();
  const ResultSlot answers = Record().AnswerSlot;
  results.AddWord(Record().TimeSlot.Offset, State.LastMessage.time);
  results.SetElement(answers, 0, value);
  uint32_t k = 1;
  for (const ControlSlot* box = &State.ControlSlots[kFirstBoxSlot]; box->Text != nullptr; ++box, ++k) {
    const bool ticked = SendMessageA(box->Window, BM_GETCHECK, 0, 0) == BST_CHECKED;
    results.SetElement(answers, k, ticked ? 1 : 0);
  }
}

void EndWithCheckStates(uint32_t value) {
  StoreCheckStates(value);
  KillRevealContinue();
  EndScreen();
}

LRESULT CALLBACK MultiChoiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (!IsButtonClick(wParam, lParam)) break;
      if (LOWORD(wParam) == 0) {
        EndWithCheckStates(0);
        return 0;
      }
      // A box has toggled itself: Continue may be used from now on, and the
      // box must not keep the keyboard focus.
      RevealContinueNow();
      SetFocus(State.MainWindow);
      break;
    case WM_SKIPSCREEN:
      EndWithCheckStates(SKIPPED_ANSWER);
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}

}  // namespace

void MultiChoiceScreen() {
  NameScreenKind("multi-choice");
  LayoutMultiChoice();
  BeginTimedScreen(MultiChoiceWindowProc, Record().TimeSlot, Record().Delay);
}
