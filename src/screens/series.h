#pragma once
// The cycle the item series and the pair series share: a lead-in, then each
// step shown with the scale enabled until it is answered, then a blank with
// the scale disabled before the next step, and the end after the last one.
#include <windows.h>

#include <cstdint>

// Where the two series differ in their cycle.
struct SeriesKind {
  int ChangingSlot;       // the first control whose text shows the step (item text, left anchor)
  uint32_t TextsPerStep;  // strings of the item list one step shows, into consecutive controls
  TIMERPROC Show;         // shows the next step; its timer is set on ControlSlots[2]
  void (*Next)();         // blanks the step after an answer and arms Show
};

// ControlSlots of a series: Continue, question, item or subject, two anchors,
// then the scale buttons up to the null entry.
inline constexpr int kStepTimerSlot = 2;
inline constexpr int kFirstAnchorSlot = 3;
inline constexpr int kFirstScaleSlot = 5;
inline constexpr UINT kLeadInMs = 1000;
inline constexpr UINT kBlankMs = 750;

// ItemIndex 0, the items into ItemTable, the layout, the procedure, the lead-in.
void StartSeries(const SeriesKind& kind, void (*layout)(), WNDPROC procedure);

// Layout: slot 2 centred under the question, Stage wide, as high as `height`
// measures in `font`; the cursor ends below it.
void PlaceSeriesCentredText(int font, int32_t (*height)());
// Layout: the scale row under the cursor, buttons as high as a line of
// `anchorFont`, and the two anchors in that font on either side of the row.
void PlaceSeriesScale(int anchorFont);

// The timer procedures' and NextItem's common bodies.
void ShowSeriesStep(const SeriesKind& kind, HWND window, UINT_PTR id);
void BlankSeriesStep(const SeriesKind& kind);

LRESULT HandleSeriesMessage(const SeriesKind& kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
