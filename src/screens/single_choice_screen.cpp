// A question with a column of options; a click on one is the answer.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"

namespace {

void EndWithAnswer(uint32_t value) {
  StoreAnswer(value);
  KillRevealContinue();
  EndScreen();
}

void LayoutSingleChoice() {
  BeginScreenLayout(Current<AnswerRecord>().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();
  // Plain radio buttons: a click only notifies; ids count from 1.
  SetCursorKind("BUTTON", STYLE_RADIO_OPTION, 1);
  LayoutCursor.Y += LayoutCursor.Height;
  PlaceOptionColumn(&State.ControlSlots[2]);
  FinishScreenLayout();
}

LRESULT CALLBACK SingleChoiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (!IsButtonClick(wParam, lParam)) break;
      EndWithAnswer(LOWORD(wParam));
      return 0;
    case WM_SKIPSCREEN:
      EndWithAnswer(SKIPPED_ANSWER);
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}

}  // namespace

void SingleChoiceScreen() {
  NameScreenKind("single-choice");
  LayoutSingleChoice();
  BeginTimedScreen(SingleChoiceWindowProc, Current<AnswerRecord>().TimeSlot, Current<AnswerRecord>().Delay);
}
