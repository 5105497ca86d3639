// A section heading in the largest font, centred in the Stage.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screens/screens.h"
#include "shell/display.h"

void TitleScreen() {
  LayoutTitle();
  InstallScreenProc(TitleWindowProc);
  StartResponseClock(Current<AnswerRecord>().TimeSlot);
  ArmRevealContinue(Current<AnswerRecord>().Delay);
}

void LayoutTitle() {
  BeginScreenLayout(Current<AnswerRecord>().Texts);
  PlaceStageContinueButton();

  SetCursorKind("STATIC", STYLE_CENTRED_TEXT, 0);
  SelectFont(FONT_48PT);
  const Box& stage = State.Stage;
  const int32_t height = WrappedHeight(State.ControlSlots[1].Text, static_cast<uint32_t>(stage.Width));
  // Centred as a block; a heading taller than the Stage starts above it.
  SetCursorBox({stage.X, stage.Y + ((stage.Height - height) >> 1), stage.Width, height});
  CreateSlotControl(State.ControlSlots[1]);
  FinishScreenLayout();
}

LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (!IsButtonClick(wParam, lParam)) break;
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
