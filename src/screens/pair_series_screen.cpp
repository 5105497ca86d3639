// A semantic differential: one subject rated on pairs of opposite words
// that stand at the two ends of the scale.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"
#include "screens/series.h"
#include "engine/display.h"

namespace {

void CALLBACK ShowPair(HWND window, UINT message, UINT_PTR id, DWORD time);
void NextPair();

// Each pair is two strings, shown in the left and the right anchor.
constexpr SeriesKind kPairSeries = {kFirstAnchorSlot, 2, ShowPair, NextPair};

void CALLBACK ShowPair(HWND window, UINT, UINT_PTR id, DWORD) { ShowSeriesStep(kPairSeries, window, id); }

void NextPair() { BlankSeriesStep(kPairSeries); }

int32_t SubjectHeight() {
  return WrappedHeight(State.ControlSlots[kStepTimerSlot].Text, static_cast<uint32_t>(State.Stage.Width));
}

// The anchors take their height from the placeholders, not from the pairs.
void LayoutPairSeries() {
  BeginScreenLayout(Current<SeriesRecord>().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();
  PlaceSeriesCentredText(FONT_24PT, SubjectHeight);
  PlaceSeriesScale(FONT_18PT);
  FinishScreenLayout();
}

LRESULT CALLBACK PairSeriesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleSeriesMessage(kPairSeries, window, message, wParam, lParam);
}

}  // namespace

void PairSeriesScreen() {
  NameScreenKind("pair-series");
  StartSeries(kPairSeries, LayoutPairSeries, PairSeriesWindowProc);
}
