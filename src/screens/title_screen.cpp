// A section heading in the largest font, centred in the Stage.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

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

// A heading is answered like a message: Continue or a skip.
LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ContinueOrSkipProc(window, message, wParam, lParam);
}

}  // namespace

void TitleScreen() {
  NameScreenKind("title");
  LayoutTitle();
  BeginTimedScreen(TitleWindowProc, Current<AnswerRecord>().TimeSlot, Current<AnswerRecord>().Delay);
}
