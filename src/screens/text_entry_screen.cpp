// A question answered with a short typed text.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

constexpr int kFieldSlot = 2;
constexpr DWORD STYLE_EDIT_FIELD = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
static_assert(STYLE_EDIT_FIELD == 0x50000080);

const TextEntryRecord& Record() { return Current<TextEntryRecord>(); }

HWND Field() { return State.ControlSlots[kFieldSlot].Window; }

void LayoutTextEntry() {
  BeginScreenLayout(Record().Texts);
  PlaceStageContinueButton();
  PlaceStageQuestion();

  // One line of the 14-point font inside its borders, across the Stage.
  SetCursorKind("EDIT", STYLE_EDIT_FIELD | Record().EditStyle, 1);
  LayoutCursor.ExStyle = WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY;
  LayoutCursor.Y += LayoutCursor.Height;
  LayoutCursor.Height = LineMetrics().LineHeight + State.Metrics.CyBorder2 + State.Metrics.CyEdge2;
  CreateSlotControl(State.ControlSlots[kFieldSlot]);
  SendMessageA(Field(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessageA(Field(), EM_LIMITTEXT, Record().MaxLength, 0);
  SetFocus(Field());
  FinishScreenLayout();
}

// The buffer holds MaxLength + 1 bytes; the field never holds more than
// MaxLength characters, and WM_GETTEXT stops at the buffer's size anyway.
void StoreEnteredText() {
  ResultsRecord& results = Results();
  results.AddWord(Record().TimeSlot.Offset, State.LastMessage.time);
  SendMessageA(Field(), WM_GETTEXT, Record().MaxLength + 1,
               reinterpret_cast<LPARAM>(results.Text(Record().AnswerSlot.Offset)));
}

void EndWithEnteredText() {
  StoreEnteredText();
  EndScreen();
}

LRESULT CALLBACK TextEntryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam == 0) break;
      if (HIWORD(wParam) == BN_CLICKED) {
        // Only the revealed Continue button sends this: no timer is left.
        EndWithEnteredText();
        return 0;
      }
      if (HIWORD(wParam) == EN_CHANGE) {
        // The first change reveals Continue; it stays even if the field is emptied again.
        RevealContinueNow();
        return 0;
      }
      break;
    case WM_SKIPSCREEN:
      KillRevealContinue();
      EndWithEnteredText();
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}

}  // namespace

void TextEntryScreen() {
  NameScreenKind("text-entry");
  LayoutTextEntry();
  // Installed only now, so that emptying the field does not reveal Continue.
  BeginTimedScreen(TextEntryWindowProc, Record().TimeSlot, Record().Delay);
}
