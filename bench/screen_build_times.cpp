// Times the screens of the study's own content, built by the program's own
// code: every screen of every condition is started through NextScreen, as
// the sequencer's timer starts it, and timed until its first paint is done.
// IAT blocks are also timed word by word: the stimulus timer until the onset
// tick is taken, a wrong key until the red X is painted, and a right key
// until the word is blanked on the screen and the next timer is running.
// The end of each screen is timed too: the skip until EndScreen returns
// (controls destroyed, the copy of the record written), and, once per
// screen, until the sequencer's timer for the next step is due.
//
//   bench_screens [builds per screen]
//
// Prints Markdown rows (bench/stats.h).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/sequencer.h"
#include "engine/session_copy.h"
#include "iat/iat_block.h"
#include "results/record_layout.h"
#include "screens/screens.h"
#include "engine/state.h"
#include "shell/window.h"
#include "stats.h"
#include "wine_clock.h"

namespace {

struct KindTimes {
  ScreenKind Kind;
  const char* Name;
  int Screens = 0;
  std::vector<double> Builds;
};

KindTimes Kinds[] = {
    {MessageScreen, "message", 0, {}},
    {TitleScreen, "title", 0, {}},
    {SingleChoiceScreen, "single-choice", 0, {}},
    {MultiChoiceScreen, "multiple-choice", 0, {}},
    {TextEntryScreen, "text-entry", 0, {}},
    {ItemSeriesScreen, "item series", 0, {}},
    {PairSeriesScreen, "pair series", 0, {}},
    {IatBlockScreen, "IAT block, to its instruction box", 0, {}},
};

std::vector<double> WordShown, WrongKey, RightKey, ScreenEnd, GapExcess;

KindTimes* TimesOf(ScreenKind kind) {
  for (KindTimes& k : Kinds)
    if (k.Kind == kind) return &k;
  return nullptr;  // steps without a screen: saving, closing
}

// Dispatches what is waiting, as the program's loop does.
void PumpWaiting() {
  while (PeekMessageA(&State.LastMessage, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&State.LastMessage);
    DispatchMessageA(&State.LastMessage);
  }
}

bool PaintPending() {
  if (GetUpdateRect(State.MainWindow, nullptr, FALSE)) return true;
  for (const ControlSlot& slot : State.ControlSlots) {
    if (slot.Text == nullptr) break;
    if (slot.Window != nullptr && GetUpdateRect(slot.Window, nullptr, FALSE)) return true;
  }
  return false;
}

// The end of a paint: nothing of the screen is left to paint and GDI has
// handed everything over.
double PaintedAt() {
  while (PaintPending()) PumpWaiting();
  GdiFlush();
  return PreciseMs();
}

// The IAT block's instruction box opens right after its labels are painted;
// the box is closed as soon as it is active.
double BoxCreatedAt = 0;
LRESULT CALLBACK WatchInstructionBox(int code, WPARAM wParam, LPARAM lParam) {
  const HWND window = reinterpret_cast<HWND>(wParam);
  char name[16] = {};
  if (code == HCBT_CREATEWND || code == HCBT_ACTIVATE) GetClassNameA(window, name, sizeof name);
  if (lstrcmpA(name, "#32770") == 0) {
    if (code == HCBT_CREATEWND && BoxCreatedAt == 0) BoxCreatedAt = PreciseMs();
    if (code == HCBT_ACTIVATE) PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

const IatBlockRecord& Block() { return *static_cast<const IatBlockRecord*>(State.CurrentRecord); }

uint32_t StimulusOnScreen() { return Results().Element(Block().TrialOrder, State.ItemIndex); }

// Characters of the right and the wrong key for the word on the screen.
WPARAM KeyChar(bool right) {
  const uint32_t correct = Results().Element(Block().CorrectKey, StimulusOnScreen());
  return (correct == KEY_D) == right ? 'd' : 'k';
}

void StopStimulusTimer() {
  KillTimer(State.ControlSlots[IAT_STIMULUS].Window, TimerId(ShowStimulus));
}

// A few words of the block, each answered through the block's own handler
// with a message time just after its onset.
void TimeWords(int words) {
  const HWND stimulus = State.ControlSlots[IAT_STIMULUS].Window;
  StopStimulusTimer();
  for (int w = 0; w < words; ++w) {
    if (State.ItemTable[StimulusOnScreen()] == nullptr) return;  // no word left
    double begin = PreciseMs();
    ShowStimulus(stimulus, WM_TIMER, TimerId(ShowStimulus), GetTickCount());
    WordShown.push_back(PaintedAt() - begin);
    if (w % 2 == 1) {
      State.LastMessage.time = FreshTick() + 1;
      begin = PreciseMs();
      HandleIatKey(KeyChar(false));
      WrongKey.push_back(PaintedAt() - begin);
    }
    State.LastMessage.time = FreshTick() + 1;
    begin = PreciseMs();
    HandleIatKey(KeyChar(true));
    RightKey.push_back(PaintedAt() - begin);
    StopStimulusTimer();
  }
}

// When the timer EndScreen armed for the next step comes due; the message
// is taken off the queue, so the next step does not run.
double NextStepDueAt() {
  MSG message;
  for (;;) {
    if (PeekMessageA(&message, State.MainWindow, WM_TIMER, WM_TIMER, PM_REMOVE) &&
        message.wParam == TimerId(NextScreen))
      return PreciseMs();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_TIMER);
  }
}

// One build of the step at index of the condition's sequence, timed from the
// sequencer's timer call to the end of the first paint; then the screen is
// skipped and the sequencer's next timer stopped.
void BuildOnce(int condition, int index, KindTimes& times, int words, bool timeGap) {
  Results().SetWord(RecordLayout::ConditionNumber, static_cast<uint32_t>(condition));
  State.NextScreenIndex = index;
  BoxCreatedAt = 0;
  const double begin = PreciseMs();
  NextScreen(State.MainWindow, WM_TIMER, TimerId(NextScreen), GetTickCount());
  const double end = times.Kind == IatBlockScreen ? BoxCreatedAt : PaintedAt();
  times.Builds.push_back(end - begin);
  if (times.Kind == IatBlockScreen) TimeWords(words);
  const double skipped = PreciseMs();
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  ScreenEnd.push_back(PreciseMs() - skipped);
  if (timeGap) GapExcess.push_back(NextStepDueAt() - skipped - kScreenGapMs);
  KillTimer(State.MainWindow, TimerId(NextScreen));
  PaintedAt();
  PumpWaiting();
}

bool SeenBefore(const std::vector<const ScreenRecord*>& seen, const ScreenRecord* record) {
  for (const ScreenRecord* r : seen)
    if (r == record) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int builds = argc > 1 ? std::atoi(argv[1]) : 5;
  InitState();
  // The copy of the record that every screen's end keeps goes to the
  // temporary folder, and is deleted at the end.
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  SetCurrentDirectoryA(temp);
  CreateMainWindow();
  SetForegroundWindow(State.MainWindow);
  const HHOOK hook = SetWindowsHookExA(WH_CBT, WatchInstructionBox, nullptr, GetCurrentThreadId());
  PumpWaiting();

  // Every screen record of the content once, whichever conditions show it.
  std::vector<const ScreenRecord*> seen;
  for (int condition = 0; condition <= kConditionCount; ++condition) {
    const ScreenSequence sequence = ConditionTable[condition];
    for (int index = 0; sequence[index].Kind != nullptr; ++index) {
      KindTimes* times = TimesOf(sequence[index].Kind);
      const ScreenRecord* record = sequence[index].Record;
      if (times == nullptr || record == nullptr || SeenBefore(seen, record)) continue;
      seen.push_back(record);
      ++times->Screens;
      for (int b = 0; b < builds; ++b) BuildOnce(condition, index, *times, 6, b == 0);
    }
  }
  UnhookWindowsHookEx(hook);

  for (const KindTimes& k : Kinds) {
    if (k.Screens == 0) continue;
    char figure[160];
    std::snprintf(figure, sizeof figure, "Screen build: %s (%d screen%s)", k.Name, k.Screens,
                  k.Screens == 1 ? "" : "s");
    PrintRow(figure, Summarize(k.Builds), kFrame);
  }
  PrintRow("IAT word: stimulus timer to onset tick", Summarize(WordShown), kFrame);
  PrintRow("IAT wrong key: red X painted", Summarize(WrongKey), kFrame);
  PrintRow("IAT right key: word blanked, next timer armed", Summarize(RightKey), kFrame);
  PrintRow("Screen end: skip to EndScreen's return, copy of the record written", Summarize(ScreenEnd), kFrame);
  PrintRow("Between screens: skip to the next step's timer, beyond 500 ms", Summarize(GapExcess), kFrame);
  std::printf("note: screen builds: %zu screens of the content, each built %d time%s from the sequencer's timer call "
              "to the end of its first paint\n",
              seen.size(), builds, builds == 1 ? "" : "s");
  DiscardSessionCopy();
  DestroyWindow(State.MainWindow);
  return 0;
}
