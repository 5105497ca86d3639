#include "screens/series.h"

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

const SeriesRecord& Record() { return Current<SeriesRecord>(); }

// The answer and the time of the item (or pair) at ItemIndex.
void StoreItemAnswer(uint32_t value) {
  Results().SetElement(Record().AnswerArray, State.ItemIndex, value);
  Results().AddElement(Record().TimeArray, State.ItemIndex, State.LastMessage.time);
}

HWND StepTimerWindow() { return State.ControlSlots[kStepTimerSlot].Window; }

// The scale is enabled exactly while a step is shown, so it tells a skip
// whether there is a step to charge the time to.
bool StepShown() { return IsWindowEnabled(State.ControlSlots[kFirstScaleSlot].Window) != FALSE; }

void EnableScale(BOOL enable) {
  for (ControlSlot* slot = &State.ControlSlots[kFirstScaleSlot]; slot->Text != nullptr; ++slot)
    EnableWindow(slot->Window, enable);
}

// String k of the step at ItemIndex; string 0 is null once all steps are done.
const char* StepText(const SeriesKind& kind, uint32_t k) {
  return State.ItemTable[kind.TextsPerStep * State.ItemIndex + k];
}

void SetStepTexts(const SeriesKind& kind, bool blank) {
  for (uint32_t k = 0; k < kind.TextsPerStep; ++k) {
    const char* text = blank ? "" : StepText(kind, k);
    SendMessageA(State.ControlSlots[kind.ChangingSlot + k].Window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
}

// A skip while a step is shown answers it with its time. Between steps (the
// lead-in, a blank) no clock runs: the step that would come next is marked
// skipped and its time left alone; after the last step nothing is written,
// as the arrays end there.
void SkipSeries(const SeriesKind& kind) {
  if (StepShown()) {
    StoreItemAnswer(SKIPPED_ANSWER);
  } else if (StepText(kind, 0) != nullptr) {
    Results().SetElement(Record().AnswerArray, State.ItemIndex, SKIPPED_ANSWER);
  }
  KillRevealContinue();
  KillTimer(StepTimerWindow(), TimerId(kind.Show));
  EndScreen();
}

}  // namespace

void StartSeries(const SeriesKind& kind, void (*layout)(), WNDPROC procedure) {
  State.ItemIndex = 0;
  SplitTextList(Record().ItemList, State.ItemTable);
  layout();
  InstallScreenProc(procedure);
  SetTimer(StepTimerWindow(), TimerId(kind.Show), kLeadInMs, kind.Show);
}

void PlaceSeriesCentredText(int font, int32_t (*height)()) {
  SetCursorKind("STATIC", STYLE_CENTRED_TEXT, 0);
  SelectFont(font);
  LayoutCursor.Y += LayoutCursor.Height;
  LayoutCursor.Height = height();
  CreateSlotControl(State.ControlSlots[kStepTimerSlot]);
  LayoutCursor.Y += LayoutCursor.Height;
}

void PlaceSeriesScale(int anchorFont) {
  SelectFont(anchorFont);
  LayoutCursor.Height = LineMetrics().LineHeight;

  uint32_t count = 0;
  while (State.ControlSlots[kFirstScaleSlot + count].Text != nullptr) ++count;
  SetCursorKind("BUTTON", STYLE_SCALE_BUTTON, 1);
  SelectFont(FONT_8PT);
  PlaceScaleRow(&State.ControlSlots[kFirstScaleSlot], count);

  const int32_t rowStart = LayoutCursor.X;
  const int32_t rowWidth = LayoutCursor.Width;
  SetCursorKind("STATIC", STYLE_TEXT, 0);
  SelectFont(anchorFont);
  LayoutCursor.Width = rowStart - State.Stage.X;
  LayoutCursor.X = State.Stage.X;
  PlaceScaleAnchors(&State.ControlSlots[kFirstAnchorSlot], rowWidth);
}

void ShowSeriesStep(const SeriesKind& kind, HWND window, UINT_PTR id) {
  KillTimer(window, id);
  if (StepText(kind, 0) == nullptr) {
    EndScreen();
    return;
  }
  LockWindowUpdate(State.MainWindow);
  SetStepTexts(kind, /*blank=*/false);
  EnableScale(TRUE);
  LockWindowUpdate(nullptr);
  UpdateWindow(State.MainWindow);
  // The step's clock starts once it has been drawn.
  Results().AddElement(Record().TimeArray, State.ItemIndex, 0u - GetTickCount());
  ArmRevealContinue(Record().Delay);
}

void BlankSeriesStep(const SeriesKind& kind) {
  LockWindowUpdate(State.MainWindow);
  ShowWindow(ContinueButton(), SW_HIDE);
  SetStepTexts(kind, /*blank=*/true);
  EnableScale(FALSE);
  LockWindowUpdate(nullptr);
  UpdateWindow(State.MainWindow);
  State.ItemIndex += 1;
  SetTimer(StepTimerWindow(), TimerId(kind.Show), kBlankMs, kind.Show);
}

LRESULT HandleSeriesMessage(const SeriesKind& kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (!IsButtonClick(wParam, lParam)) break;
      // Only an enabled scale button or the revealed Continue can send this,
      // so a step is shown.
      StoreItemAnswer(LOWORD(wParam));
      KillRevealContinue();
      kind.Next();
      return 0;
    case WM_SKIPSCREEN:
      SkipSeries(kind);
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}
