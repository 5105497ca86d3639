// The lab build's layout overlay on real Win32: switched with real clicks on
// "Layout", checked against the pixels on the screen.
#include "engine/sequencer.h"
#include "harness.h"
#include "labtools/labtools.h"
#include "screens/screens.h"
#include "winapi/gdi.h"

namespace {

constexpr COLORREF kGrid = RGB(128, 128, 192);

constexpr AnswerRecord Question = {
    {"Question", 300, "Continue\0" "Which one?\n\0" "first\0" "second option\0" "third\0"}, {400}, {404}};
constexpr int kQuestionControls = 5;

// Pixels of the rectangle's outermost ring that have `colour`.
int RingCount(const Screenshot& shot, const RECT& r, COLORREF colour, int* ringLength) {
  int count = 0, length = 0;
  for (int x = r.left; x < r.right; ++x)
    for (const int y : {static_cast<int>(r.top), static_cast<int>(r.bottom - 1)}) {
      ++length;
      count += shot.At(x, y) == colour;
    }
  for (int y = r.top + 1; y < r.bottom - 1; ++y)
    for (const int x : {static_cast<int>(r.left), static_cast<int>(r.right - 1)}) {
      ++length;
      count += shot.At(x, y) == colour;
    }
  *ringLength = length;
  return count;
}

// The overlay at 96 dpi on a 1024 x 768 screen (Stage at 112, 84, 800 x 600):
// the Stage's frame over the whole screen and the grid inside it, counted
// from the Stage's bottom-right corner.
bool OnFrameOrGrid(int x, int y) {
  if (x == 112 || x == 912 || y == 84 || y == 684) return true;
  const bool gridRow = y >= 92 && y <= 676 && (676 - y) % 8 == 0;
  const bool gridColumn = x >= 120 && x <= 904 && (904 - x) % 8 == 0;
  const bool insideColumns = x > 112 && x < 912;
  const bool insideRows = y > 84 && y < 684;
  return (gridRow && insideColumns) || (gridColumn && insideRows);
}

struct Mismatches {
  int Count = 0;
  std::string First;
};

// Every pixel of the screen against the overlay's picture (or the plain
// background when `overlay` is false).
Mismatches CompareBackground(const Screenshot& shot, bool overlay) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  Mismatches m;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      const COLORREF expected = overlay && OnFrameOrGrid(x, y) ? kGrid : face;
      if (shot.At(x, y) == expected) continue;
      if (m.Count++ < 5) {
        char line[96];
        wsprintfA(line, "(%d, %d) is %06X, not %06X; ", x, y, shot.At(x, y), expected);
        m.First += line;
      }
    }
  return m;
}

class LayoutOverlayTest : public ScreenTest {
 protected:
  void TearDown() override {
    if (LabTools.LayoutOverlayOn) SendMessageA(State.MainWindow, WM_COMMAND, MENU_ID_LAYOUT, 0);
    ScreenTest::TearDown();
  }

  // A right click on the background and a click on "Layout".
  void ChooseLayout() {
    POINT p{State.Stage.X + State.Stage.Width * 3 / 4, State.Stage.Y + State.Stage.Height / 2};
    ClientToScreen(State.MainWindow, &p);
    RunMenuSteps({[] { return ClickMenuItem(LabTools.ExperimenterMenu, 0); }});
    RightClickScreen(p);
    ASSERT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
    ASSERT_TRUE(MenuStepsDone());
    ASSERT_TRUE(PumpUntilScreenSettled());  // the command, and the repaint where the menu was
  }

  static bool LayoutChecked() {
    return (GetMenuState(LabTools.ExperimenterMenu, MENU_ID_LAYOUT, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }

  // The Continue button becomes visible on its own after its delay, which a
  // loaded machine may reach at any point of a test: its WS_VISIBLE is left out.
  DWORD StyleOf(int k) const {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(Slot(k), GWL_STYLE));
    return k == 0 ? style & ~static_cast<DWORD>(WS_VISIBLE) : style;
  }

  static RECT ScreenRect(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return r;
  }

  static void ExpectFramed(const Screenshot& shot, HWND control, bool framed) {
    int length = 0;
    const int frame = RingCount(shot, ScreenRect(control), GetSysColor(COLOR_WINDOWFRAME), &length);
    if (framed) {
      EXPECT_EQ(frame, length) << "the control has no whole border";
    } else {
      EXPECT_LT(frame, length / 2) << "the control still shows a border";
    }
  }
};

TEST_F(LayoutOverlayTest, TheScreenIsAt96DpiAnd1024By768) {
  // The pixel tests below compare with the picture at this size.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(State.Stage.X, 112);
  EXPECT_EQ(State.Stage.Y, 84);
  EXPECT_EQ(State.Stage.Width, 800);
  EXPECT_EQ(State.Stage.Height, 600);
}

TEST_F(LayoutOverlayTest, LayoutDrawsTheStageFrameAndGridAndTakesThemAway) {
  ASSERT_EQ(State.Stage.Width, 800);
  Mismatches off = CompareBackground(Screenshot(), false);
  EXPECT_EQ(off.Count, 0) << "before: " << off.First;
  EXPECT_FALSE(LayoutChecked());

  ChooseLayout();
  EXPECT_EQ(LabTools.LayoutOverlayOn, 1u);
  EXPECT_TRUE(LayoutChecked());
  const Mismatches on = CompareBackground(Screenshot(), true);
  EXPECT_EQ(on.Count, 0) << on.First;

  ChooseLayout();
  EXPECT_EQ(LabTools.LayoutOverlayOn, 0u);
  EXPECT_FALSE(LayoutChecked());
  off = CompareBackground(Screenshot(), false);
  EXPECT_EQ(off.Count, 0) << "after: " << off.First;
}

TEST_F(LayoutOverlayTest, LayoutFramesEveryControlAndRestoresTheStylesExactly) {
  StartScreen(SingleChoiceScreen, &Question);
  // The question gets a border of its own, as a kind may give one.
  const HWND bordered = Slot(1);
  SetWindowLongA(bordered, GWL_STYLE, GetWindowLongA(bordered, GWL_STYLE) | WS_BORDER);
  SetWindowPos(bordered, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ASSERT_TRUE(PumpUntilScreenSettled());
  DWORD styles[kQuestionControls];
  RECT rects[kQuestionControls];
  for (int k = 0; k < kQuestionControls; ++k) {
    styles[k] = StyleOf(k);
    rects[k] = ScreenRect(Slot(k));
  }
  ASSERT_EQ(Slot(kQuestionControls), nullptr);

  ChooseLayout();
  ASSERT_EQ(LabTools.LayoutOverlayOn, 1u);
  {
    const Screenshot shot;
    for (int k = 0; k < kQuestionControls; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(StyleOf(k), styles[k] | WS_BORDER);
      const RECT r = ScreenRect(Slot(k));
      EXPECT_TRUE(EqualRect(&r, &rects[k])) << "the border moved or sized the control";
      if (k > 0) ExpectFramed(shot, Slot(k), true);
    }
  }
  // The hidden Continue button has its border once it is shown.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Slot(0)) != FALSE; }, 3000));
  ASSERT_TRUE(PumpUntilScreenSettled());
  ExpectFramed(Screenshot(), Slot(0), true);

  ChooseLayout();
  ASSERT_EQ(LabTools.LayoutOverlayOn, 0u);
  const Screenshot shot;
  for (int k = 0; k < kQuestionControls; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(StyleOf(k), styles[k]);
    if (k > 1) ExpectFramed(shot, Slot(k), false);
  }
  ExpectFramed(shot, bordered, true);
}

TEST_F(LayoutOverlayTest, AScreenBuiltWhileTheOverlayIsOnHasBordersFromTheStart) {
  ChooseLayout();
  ASSERT_EQ(LabTools.LayoutOverlayOn, 1u);
  StartScreen(SingleChoiceScreen, &Question);
  {
    const Screenshot shot;
    for (int k = 0; k < kQuestionControls; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(GetWindowLongA(Slot(k), GWL_STYLE) & WS_BORDER);
      EXPECT_EQ(LabTools.SavedBorderBits[k], 0u);
      if (k > 0) ExpectFramed(shot, Slot(k), true);
    }
  }
  // Where the controls were, the gap after the screen shows the grid.
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  ASSERT_TRUE(PumpUntilScreenSettled());
  const Mismatches gap = CompareBackground(Screenshot(), true);
  EXPECT_EQ(gap.Count, 0) << gap.First;
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));

  // Switched off in the gap: only the background changes.
  ChooseLayout();
  EXPECT_EQ(LabTools.LayoutOverlayOn, 0u);
  const Mismatches off = CompareBackground(Screenshot(), false);
  EXPECT_EQ(off.Count, 0) << off.First;
}

TEST_F(LayoutOverlayTest, AControlThatCouldNotBeCreatedDoesNotEndTheBorders) {
  // Slots as a layout leaves them when the middle control's creation failed.
  auto make = [] {
    return CreateWindowExA(0, "STATIC", "x", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, State.MainWindow, nullptr,
                           nullptr, nullptr);
  };
  const HWND before = make(), after = make();
  State.ControlSlots[0] = {"before", before};
  State.ControlSlots[1] = {"failed", nullptr};
  State.ControlSlots[2] = {"after", after};
  State.ControlSlots[3] = {};
  AddControlBorders();
  EXPECT_TRUE(GetWindowLongA(before, GWL_STYLE) & WS_BORDER);
  EXPECT_TRUE(GetWindowLongA(after, GWL_STYLE) & WS_BORDER);
  RestoreControlBorders();
  EXPECT_FALSE(GetWindowLongA(before, GWL_STYLE) & WS_BORDER);
  EXPECT_FALSE(GetWindowLongA(after, GWL_STYLE) & WS_BORDER);
  State.ControlSlots[0] = State.ControlSlots[1] = State.ControlSlots[2] = {};
  DestroyWindow(before);
  DestroyWindow(after);
}

TEST_F(LayoutOverlayTest, TheGridIsCountedFromTheStagesBottomRightCorner) {
  // A Stage that is no multiple of 8, drawn into the canvas: right edge 303,
  // bottom edge 161, so rows at 153, 145, ... 65 and columns at 295, ... 103.
  const Box stage = State.Stage;
  State.Stage = {100, 60, 203, 101};
  DrawLayoutGrid();
  State.Stage = stage;
  const HDC canvas = LabTools.OverlayCanvas;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto colour = [&](int x, int y) { return GetPixel(canvas, x, y); };
  int rows = 0, firstRow = 0, lastRow = 0;
  for (int y = 61; y < 161; ++y)  // x = 200 is no grid column
    if (colour(200, y) == kGrid) {
      if (rows++ == 0) firstRow = y;
      lastRow = y;
      EXPECT_EQ((161 - y) % 8, 0) << "row " << y;
    }
  int columns = 0, firstColumn = 0, lastColumn = 0;
  for (int x = 101; x < 303; ++x)  // y = 110 is no grid row
    if (colour(x, 110) == kGrid) {
      if (columns++ == 0) firstColumn = x;
      lastColumn = x;
      EXPECT_EQ((303 - x) % 8, 0) << "column " << x;
    }
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(firstRow, 65);
  EXPECT_EQ(lastRow, 153);
  EXPECT_EQ(columns, 25);
  EXPECT_EQ(firstColumn, 103);
  EXPECT_EQ(lastColumn, 295);
  // The frame crosses the whole client area; the grid stays inside the Stage.
  for (const POINT p : {POINT{100, 0}, POINT{303, 767}, POINT{0, 60}, POINT{1023, 161}}) EXPECT_EQ(colour(p.x, p.y), kGrid);
  for (const POINT p : {POINT{50, 153}, POINT{295, 30}, POINT{400, 153}, POINT{295, 200}}) EXPECT_EQ(colour(p.x, p.y), face);

  // On and off again: the canvas holds the plain background.
  SendMessageA(State.MainWindow, WM_COMMAND, MENU_ID_LAYOUT, 0);
  SendMessageA(State.MainWindow, WM_COMMAND, MENU_ID_LAYOUT, 0);
  EXPECT_EQ(colour(200, 153), face);
}

TEST_F(LayoutOverlayTest, TheBackgroundIsNeverErasedSeparately) {
  // WM_ERASEBKGND counts as done and draws nothing, overlay on or off.
  const winapi::GdiObject bitmap(CreateCompatibleBitmap(State.MainDC, 4, 4));
  const winapi::MemoryDC memory(State.MainDC);
  const winapi::Selection selected(memory.Get(), bitmap.Get());
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    if (on) SendMessageA(State.MainWindow, WM_COMMAND, MENU_ID_LAYOUT, 0);
    SetPixel(memory.Get(), 1, 1, RGB(1, 2, 3));
    EXPECT_NE(SendMessageA(State.MainWindow, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.Get()), 0), 0);
    EXPECT_EQ(GetPixel(memory.Get(), 1, 1), RGB(1, 2, 3));
  }
}

}  // namespace
