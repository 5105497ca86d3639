#pragma once
// Runs the program's screens in a test process: the real main window, the
// real sequencer (with its 500 ms gap) and a sequence of the test's own, with
// input sent through SendInput so it arrives as a person's would.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "engine/screen_record.h"
#include "engine/state.h"
#include "watchdog.h"

// The sequence every condition of a test process runs: the screen under
// test, then StopStep (tests/win/test_conditions.cpp). Test files named
// *_content_test.cpp link the study's own ConditionTable instead.
extern ScreenStep TestSequence[8];
// A step that records that the sequencer went past the screen under test.
void StopStep();

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Schedules kind/record through NextScreen with a 0 ms timer and pumps
  // until the screen is built (its procedure installed).
  void StartScreen(ScreenKind kind, const ScreenRecord* record,
                   std::source_location where = std::source_location::current());
  // Pumps messages (into LastMessage, like the program's loop) for a while:
  // for a test that needs time to pass, never to let something settle.
  void Pump(DWORD milliseconds);
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs,
                 std::source_location where = std::source_location::current());
  // True once the sequencer has run the step after the screen.
  static bool ScreenEnded();
  static DWORD StopTick();  // GetTickCount when the stop step ran

  // Runs `act`, real input meant to have no effect, proves it handled with
  // the sentinel, then expects the record, the screen shown and the
  // sequence to be as they were.
  void ExpectNothingHappens(const std::function<void()>& act);

  HWND Slot(int k) const { return State.ControlSlots[k].Window; }
  uint32_t Word(uint32_t offset) const { return State.Results.Word(offset); }
};

// Dispatches the messages of this thread for a while, into LastMessage as
// the program's own loop does.
void PumpMessages(DWORD milliseconds);

// Real input.
void MoveMouseTo(POINT screen);
void ClickScreen(POINT screen, bool ctrl = false, bool alt = false);
void ClickControl(HWND control, bool ctrl = false);
void RightClickScreen(POINT screen);
POINT CentreOf(HWND window);
void TypeText(const std::string& text);
void PressKey(WORD virtualKey);

// Proof that the input sent so far was handled. Input reaches this thread in
// the order it was sent, so once a harmless key sent after it (the sentinel,
// numbered so that an earlier one does not pass for it) has been taken from
// the queue, every earlier click and key has been dispatched, and whatever
// they posted too, since posted messages are taken before input. Keys go to
// the foreground window: the main window, or a menu or box it opened.
void SendSentinel();
bool SentinelSeen();
// Sends the sentinel and pumps (with `pump`, PumpMessages or a loop of the
// test's own) until it is seen; false (and a failure) when it has not come
// within 5 s.
bool PumpUntilInputHandled(void (*pump)(DWORD) = PumpMessages,
                           std::source_location where = std::source_location::current());

// Pumps until the screen shows the program's last word: everything posted to
// this thread so far has been handled (a message posted after it has come
// through), no window of this thread has anything left to paint, and two
// captures of the screen in a row are alike. False (and a failure) when that
// has not come within 5 s.
bool PumpUntilScreenSettled(std::source_location where = std::source_location::current());

// The tick at which a window was first shown, as the window itself was told
// (WM_SHOWWINDOW), from the watch's construction on: a time check that does
// not depend on how soon the test looks. One watch at a time.
class ShowingWatch {
 public:
  explicit ShowingWatch(HWND window);
  ~ShowingWatch();
  ShowingWatch(const ShowingWatch&) = delete;
  ShowingWatch& operator=(const ShowingWatch&) = delete;
  bool Shown() const;
  DWORD Tick() const;
};

struct ControlInfo {
  std::string ClassName;
  std::string Text;
  DWORD Style;
  DWORD ExStyle;
  UINT_PTR Id;
  RECT Rect;  // client coordinates of the main window
  HFONT Font;
};
ControlInfo Inspect(HWND control);

// What the screen shows, read back through a screen DC.
class Screenshot {
 public:
  Screenshot();
  int Width() const { return width_; }
  int Height() const { return height_; }
  COLORREF At(int x, int y) const;
  bool operator==(const Screenshot&) const = default;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Popup menus. An open menu runs a modal loop of its own inside the dispatch
// of the click that opened it, so a test acts on it through steps run by a
// thread timer, which that loop dispatches too: each step is called every
// 10 ms until it returns true, then the next one. Pump on while they run; a
// step that is not true within 8 s fails the test and closes the menus.
// Steps run inside the menu's loop and must not pump messages themselves
// (MoveMouseTo, ClickScreen and ClickControl do).
void RunMenuSteps(std::vector<std::function<bool()>> steps);
bool MenuStepsDone();
bool MenuStepsRunning();
// The visible popup-menu window of this thread that shows `menu` (any menu
// when `menu` is null), or null.
HWND MenuWindowOf(HMENU menu);
// A step: once `menu` is shown, a real click on its item at `position`.
bool ClickMenuItem(HMENU menu, UINT position);
// The same for a popup menu of another process, whose items cannot be
// asked about from here: the pointer goes to `item` (screen coordinates),
// the click is sent once the screen shows the row there highlighted, that is
// once the menu has taken the move. False when it never shows within 5 s.
bool ClickMenuItemOfProgram(HWND menuWindow, POINT item);
