// The main window's own behaviour: the operator's gestures, the session end,
// the empty gap between screens.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "harness.h"
#include "results/record_layout.h"
#include "screens/screens.h"
#include "shell/window.h"

namespace {

// Answer and time words of the record, one 4-byte word apart.
constexpr uint32_t kAnswer = 600, kTime = 604;
constexpr AnswerRecord Message = {{"Message", NEVER, "Continue\0" "Text\0"}, {kAnswer}, {kTime}};

class ShellTest : public ScreenTest {};

// The Stage's middle, converted from client to screen coordinates because ClickScreen takes screen
// points.
POINT BackgroundPoint() {
  POINT p{State.Stage.X + State.Stage.Width / 2, State.Stage.Y + State.Stage.Height / 2};
  ClientToScreen(State.MainWindow, &p);
  return p;
}

TEST_F(ShellTest, TheMainWindowCoversTheScreenOnTop) {
  RECT window{};
  GetWindowRect(State.MainWindow, &window);
  EXPECT_EQ(window.left, 0);
  EXPECT_EQ(window.top, 0);
  EXPECT_EQ(window.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(window.bottom, GetSystemMetrics(SM_CYSCREEN));
  const LONG_PTR exStyle = GetWindowLongPtrA(State.MainWindow, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  char className[16] = {};
  GetClassNameA(State.MainWindow, className, sizeof className);
  EXPECT_STREQ(className, "BGWIN");
  // The run header holds the window's geometry and the Stage.
  EXPECT_EQ(static_cast<int32_t>(Word(RecordLayout::ClientRect + 8)), window.right);
  EXPECT_EQ(static_cast<int32_t>(Word(RecordLayout::StageRect)), State.Stage.X);
  EXPECT_EQ(static_cast<int32_t>(Word(RecordLayout::StageRect + 12)), State.Stage.Height);
}

TEST_F(ShellTest, SessionEndIsRefused) {
  // Returning 0 to WM_QUERYENDSESSION refuses a logoff or shutdown while the study runs.
  EXPECT_EQ(SendMessageA(State.MainWindow, WM_QUERYENDSESSION, 0, 0), 0);
}

TEST_F(ShellTest, CtrlClickDuringTheGapHasNoEffect) {
  StartScreen(MessageScreen, &Message);
  ClickScreen(BackgroundPoint(), /*ctrl=*/true);
  // A null first slot text marks the screen as torn down after the skip.
  ASSERT_TRUE(PumpUntil([] { return State.ControlSlots[0].Text == nullptr; }, 2000));
  EXPECT_EQ(Word(kAnswer), SKIPPED_ANSWER);
  const uint32_t time = Word(kTime);
  // In the 500 ms gap no screen procedure is installed: the skip goes nowhere.
  ExpectNothingHappens([] { ClickScreen(BackgroundPoint(), /*ctrl=*/true); });
  EXPECT_FALSE(ScreenEnded());
  EXPECT_EQ(Word(kTime), time);
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

// A screen installs its own window procedure. Skipping it must put back the one that was there
// before and clear every control slot.
TEST_F(ShellTest, WindowProcedureIsRestoredAfterTheScreen) {
  const LONG_PTR before = GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC);
  StartScreen(MessageScreen, &Message);
  EXPECT_NE(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), before);
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), before);
  for (const ControlSlot& slot : State.ControlSlots) {
    EXPECT_EQ(slot.Text, nullptr);
    EXPECT_EQ(slot.Window, nullptr);
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

TEST(TextLists, SplitIntoSlotsWithAnEndEntry) {
  ControlSlot slots[12];
  for (ControlSlot& s : slots) s = {"x", reinterpret_cast<HWND>(1)};
  // Ten entries are taken. The list ends at the empty string formed by its last "\0" and the
  // literal's own NUL, and the slot after the last entry gets null text and window.
  EXPECT_EQ(SplitTextList(" \0" "Experimental condition:\n\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0", slots), 10u);
  EXPECT_STREQ(slots[1].Text, "Experimental condition:\n");
  EXPECT_STREQ(slots[9].Text, "8");
  EXPECT_EQ(slots[10].Text, nullptr);
  EXPECT_EQ(slots[10].Window, nullptr);
  const char* items[3] = {"x", "x", "x"};
  // A list whose first entry is already empty gives no entries and just the end marker.
  EXPECT_EQ(SplitTextList("\0", items), 0u);
  EXPECT_EQ(items[0], nullptr);
}

}  // namespace
