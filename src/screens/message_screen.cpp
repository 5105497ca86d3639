// A block of text with a Continue button shown after the record's delay.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"

namespace {

void LayoutMessageScreen() {
  BeginScreenLayout(Current<AnswerRecord>().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();
  FinishScreenLayout();
}

}  // namespace

void MessageScreen() {
  NameScreenKind("message");
  LayoutMessageScreen();
  BeginTimedScreen(MessageWindowProc, Current<AnswerRecord>().TimeSlot, Current<AnswerRecord>().Delay);
}

LRESULT ContinueOrSkipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (!IsButtonClick(wParam, lParam)) break;
      // Only the revealed Continue button can send this: no timer is left.
      StoreAnswer(LOWORD(wParam));
      EndScreen();
      return 0;
    case WM_SKIPSCREEN:
      KillRevealContinue();
      StoreAnswer(SKIPPED_ANSWER);
      EndScreen();
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ContinueOrSkipProc(window, message, wParam, lParam);
}
