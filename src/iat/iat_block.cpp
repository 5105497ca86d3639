// One block of IAT trials. The block runs on timers and WM_CHAR messages:
// the stimulus timer shows a word, a right key blanks it and arms the timer
// for the next, a wrong key puts a red X under the word until the right one.
#include "iat/iat_block.h"

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "iat/random.h"
#include "engine/display.h"
#include "engine/state.h"
#include "winapi/gdi.h"

IatBlockState IatBlock;

namespace {

constexpr COLORREF kErrorMarkColour = RGB(255, 0, 0);

// A character that is no response.
constexpr uint32_t KEY_NONE = 0xFFFFFFFF;

// The key a WM_CHAR character stands for: its low byte folded to lower case,
// "d" for the left category, "k" for the right one.
constexpr uint32_t KeyOfCharacter(uint32_t character) {
  const uint32_t folded = (character & 0xFF) | 0x20;
  if (folded == 'd') return KEY_D;
  if (folded == 'k') return KEY_K;
  return KEY_NONE;
}

// A key whose message time lies before the onset tick was pressed while the
// word was still being painted: it is no response to that word. The unsigned
// difference read as signed stays right across the wrap of the tick counter.
constexpr bool PressedBeforeOnset(uint32_t messageTime, uint32_t onsetTick) {
  return static_cast<int32_t>(messageTime - onsetTick) < 0;
}

constexpr char kInstructionCaption[] = "Instruction";
constexpr char kInstructionText[] =
    "Read the labels.\n\nKeep your index fingers on the keys \"D\" and \"K\", so that you can respond quickly.\n\n"
    "Errors (red \"X\") must be corrected. Go as fast as you can, do not worry if you make a few mistakes.\n\n"
    "Start by pressing the spacebar.";
constexpr char kErrorMark[] = "X";

const IatBlockRecord& Block() { return Current<IatBlockRecord>(); }
HWND SlotWindow(IatSlot slot) { return State.ControlSlots[slot].Window; }

// Halves rounding toward minus infinity, as the layout does everywhere.
int32_t HalfOf(int32_t value) { return value >> 1; }

// The stimulus timer lives on the stimulus control, so it dies with the block.
void ArmStimulusTimer(UINT delay) {
  SetTimer(SlotWindow(IAT_STIMULUS), TimerId(ShowStimulus), delay, ShowStimulus);
  NoteTrialTimerArmed(delay);
}

// The stimulus at the current trial position.
uint32_t CurrentStimulus() { return Results().Element(Block().TrialOrder, State.ItemIndex); }

// Two controls side by side, each half the Stage wide.
void PlaceLeftAndRight(IatSlot left, int32_t y, int32_t halfWidth, int32_t height) {
  SetCursorBox({State.Stage.X, y, halfWidth, height});
  CreateSlotControl(State.ControlSlots[left]);
  LayoutCursor.X += halfWidth;
  CreateSlotControl(State.ControlSlots[left + 1]);
}

// The response to the stimulus on the screen: the first key with its time
// and correctness, any later key as the correction time.
void RecordResponse(uint32_t s, uint32_t key, uint32_t latency) {
  const IatBlockRecord& block = Block();
  ResultsRecord& results = Results();
  if (results.Element(block.FirstLatency, s) == 0) {
    results.SetElement(block.FirstLatency, s, latency);
    results.SetElement(block.FirstKey, s, key);
    results.SetElement(block.FirstCorrect, s, key == results.Element(block.CorrectKey, s) ? 1 : 0);
  } else {
    results.SetElement(block.CorrectionLatency, s, latency);
  }
}

// The red X in the error-mark control's area, on a DC of that control.
void DrawErrorMark(HWND control, HDC dc) {
  RECT area{};
  GetClientRect(control, &area);
  SetTextColor(dc, kErrorMarkColour);
  SetBkMode(dc, TRANSPARENT);
  const winapi::Selection font(dc, State.FontTable[FONT_48PT]);
  DrawTextA(dc, kErrorMark, 1, &area, DT_CENTER | DT_SINGLELINE);
}

// The error-mark control paints the mark itself, on top of its own painting,
// so that anything that repaints it (a window passing over it, a
// notification, the experimenter's menu) leaves the mark until a right key.
// The main window clips its children, so the mark cannot come from there.
LRESULT CALLBACK ErrorMarkWindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT || wParam != 0)
    return CallWindowProcA(IatBlock.ErrorMarkPreviousProc, control, message, wParam, lParam);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(control, &paint);
  // A static control paints into the DC it is handed with WM_PAINT.
  CallWindowProcA(IatBlock.ErrorMarkPreviousProc, control, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  if (IatBlock.ErrorMarkShown) DrawErrorMark(control, dc);
  EndPaint(control, &paint);
  return 0;
}

void LayoutIatBlock() {
  BeginScreenLayout(Block().Texts);
  SetCursorKind("STATIC", STYLE_CENTRED_TEXT, 0);
  const Box& stage = State.Stage;
  const int32_t halfWidth = HalfOf(stage.Width);
  const uint32_t wrapWidth = static_cast<uint32_t>(halfWidth);

  // The header texts end in a line break, so they are two lines tall.
  SelectFont(FONT_12PT);
  const int32_t headerHeight = WrappedHeight(State.ControlSlots[IAT_LEFT_HEADER].Text, wrapWidth);
  PlaceLeftAndRight(IAT_LEFT_HEADER, stage.Y, halfWidth, headerHeight);

  // Both labels take the left label's height.
  SelectFont(FONT_16PT);
  const int32_t labelHeight = WrappedHeight(State.ControlSlots[IAT_LEFT_LABEL].Text, wrapWidth);
  PlaceLeftAndRight(IAT_LEFT_LABEL, stage.Y + headerHeight, halfWidth, labelHeight);

  // The word's line is centred vertically on the Stage.
  SelectFont(FONT_24PT);
  const int32_t lineHeight = LineMetrics().LineHeight;
  const Box stimulus{stage.X, stage.Y + HalfOf(stage.Height - lineHeight), stage.Width, lineHeight};
  SetCursorBox(stimulus);
  CreateSlotControl(State.ControlSlots[IAT_STIMULUS]);

  // The error mark's control is exactly one "X" in size, centred under the word.
  SelectFont(FONT_48PT);
  const SIZE mark = TextExtent(kErrorMark);
  SetCursorBox({stage.X + HalfOf(stage.Width - mark.cx), stimulus.Y + stimulus.Height, mark.cx, mark.cy});
  const HWND markControl = CreateSlotControl(State.ControlSlots[IAT_ERROR_MARK]);
  IatBlock.ErrorMarkShown = 0;
  IatBlock.ErrorMarkPreviousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(markControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ErrorMarkWindowProc)));

  FinishScreenLayout();
}

void NextTrial() {
  SendMessageA(SlotWindow(IAT_STIMULUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  IatBlock.AcceptingKeys = 0;
  State.ItemIndex += 1;
  ArmStimulusTimer(kTrialGapMs);
}

void ShowErrorMark(bool draw) {
  const HWND control = SlotWindow(IAT_ERROR_MARK);
  // The control repaints itself, with the mark or without it.
  IatBlock.ErrorMarkShown = draw ? 1 : 0;
  InvalidateRect(control, nullptr, TRUE);
  UpdateWindow(control);
}

void EndIatBlock() {
  KillTimer(SlotWindow(IAT_STIMULUS), TimerId(ShowStimulus));
  EndScreen();
}

}  // namespace

void BuildTrialOrder(const IatBlockRecord& block, uint32_t n) {
  uint32_t order[kItemTableCount] = {};
  uint32_t keys[kItemTableCount] = {};
  ResultsRecord& results = Results();
  for (uint32_t i = 0; i <= n; ++i) keys[i] = results.Element(block.CorrectKey, i);
  ComputeTrialOrder(n, RandomState, order, keys);
  for (uint32_t i = 0; i <= n; ++i) {
    results.SetElement(block.TrialOrder, i, order[i]);
    results.SetElement(block.CorrectKey, i, keys[i]);
  }
}

void IatBlockScreen() {
  NameScreenKind("iat-block");
  const IatBlockRecord& block = Block();
  State.ItemIndex = 0;
  IatBlock.AcceptingKeys = 0;
  uint32_t n = 0;
  while ((State.ItemTable[n] = block.StimulusList[n]) != nullptr) ++n;
  BuildTrialOrder(block, n);
  LayoutIatBlock();
  // Modal: the labels stay on the screen behind it, and keys and skips reach
  // the block only once it is closed.
  MessageBoxA(State.MainWindow, kInstructionText, kInstructionCaption, MB_SYSTEMMODAL | MB_OK);
  InstallScreenProc(IatWindowProc);
  ArmStimulusTimer(block.Delay);
}

void CALLBACK ShowStimulus(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  const uint32_t s = CurrentStimulus();
  if (State.ItemTable[s] == nullptr) {  // the end marker
    EndIatBlock();
    return;
  }
  // The word is painted in one go before its onset is taken.
  LockWindowUpdate(State.MainWindow);
  SendMessageA(SlotWindow(IAT_STIMULUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(State.ItemTable[s]));
  LockWindowUpdate(nullptr);
  UpdateWindow(State.MainWindow);
  // Both clocks at the same place, the tick as stored.
  const uint32_t onset = GetTickCount();
  const uint64_t onsetCounter = PerformanceCounter();
  Results().SetElement(Block().OnsetTick, s, onset);
  IatBlock.AcceptingKeys = 1;
  LogStimulusShown(State.ItemIndex, s, State.ItemTable[s], onset, onsetCounter);
}

void HandleIatKey(WPARAM character) {
  const uint32_t key = KeyOfCharacter(static_cast<uint32_t>(character));
  if (key == KEY_NONE) return;
  const uint32_t position = State.ItemIndex;
  const uint32_t s = CurrentStimulus();
  const uint32_t onset = Results().Element(Block().OnsetTick, s);
  const uint32_t time = State.LastMessage.time;
  // Pressed while the word was being painted: dropped like a key in the gap,
  // instead of a latency of almost 2^32 ms.
  if (PressedBeforeOnset(time, onset)) return;
  RecordResponse(s, key, time - onset);
  const bool right = key == Results().Element(Block().CorrectKey, s);
  if (right) {
    ShowErrorMark(false);
    NextTrial();
  } else {
    ShowErrorMark(true);
  }
  LogIatKey(position, key, right);
}

LRESULT CALLBACK IatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHAR:
      // Keys outside a shown stimulus (delay, gaps) are dropped.
      if (IatBlock.AcceptingKeys == 1) HandleIatKey(wParam);
      return 0;
    case WM_SKIPSCREEN:
      // A skip stores nothing: unanswered entries keep what they hold.
      IatBlock.AcceptingKeys = 0;
      EndIatBlock();
      return 0;
  }
  return PassOn(window, message, wParam, lParam);
}
