// A rating scale applied to several statements, one at a time.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"
#include "screens/series.h"
#include "engine/display.h"

namespace {

void CALLBACK ShowItem(HWND window, UINT message, UINT_PTR id, DWORD time);
void NextItem();

// Each item is one string, shown in the item control (slot 2).
constexpr SeriesKind kItemSeries = {kStepTimerSlot, 1, ShowItem, NextItem};

void CALLBACK ShowItem(HWND window, UINT, UINT_PTR id, DWORD) { ShowSeriesStep(kItemSeries, window, id); }

void NextItem() { BlankSeriesStep(kItemSeries); }

// As high as the tallest item, so nothing below moves from item to item.
int32_t TallestItemHeight() {
  return MaxWrappedHeight(State.ItemTable, static_cast<uint32_t>(State.Stage.Width));
}

void LayoutItemSeries() {
  BeginScreenLayout(Current<SeriesRecord>().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();
  PlaceSeriesCentredText(FONT_18PT, TallestItemHeight);
  PlaceSeriesScale(FONT_14PT);
  FinishScreenLayout();
}

LRESULT CALLBACK ItemSeriesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleSeriesMessage(kItemSeries, window, message, wParam, lParam);
}

}  // namespace

void ItemSeriesScreen() {
  NameScreenKind("item-series");
  StartSeries(kItemSeries, LayoutItemSeries, ItemSeriesWindowProc);
}
