#pragma once
// Checks the screen-kind tests share: the controls a layout built, compared
// row by row with a table; response times bounded by the ticks around the
// display and the click; the words guarding the ends of result arrays.
#include <iterator>
#include <ostream>
#include <vector>

#include "engine/layout.h"
#include "engine/placement.h"
#include "harness.h"
#include "engine/display.h"

inline void PrintTo(const Box& box, std::ostream* os) {
  *os << "{x " << box.X << ", y " << box.Y << ", w " << box.Width << ", h " << box.Height << "}";
}

struct ExpectedControl {
  int Slot;
  const char* ClassName;
  const char* Text;
  DWORD Style;
  DWORD ExStyle;
  UINT_PTR Id;
  int Font;  // index into FontTable
  Box Rect;  // client coordinates of the main window
};

inline Box RectOf(HWND control) {
  const RECT r = Inspect(control).Rect;
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline void ExpectControl(HWND control, const ExpectedControl& e) {
  SCOPED_TRACE(testing::Message() << "slot " << e.Slot << " \"" << e.Text << "\"");
  ASSERT_NE(control, nullptr);
  const ControlInfo info = Inspect(control);
  EXPECT_EQ(info.ClassName, e.ClassName);
  EXPECT_EQ(info.Text, e.Text);
  EXPECT_EQ(info.Style, e.Style);
  EXPECT_EQ(info.ExStyle, e.ExStyle);
  EXPECT_EQ(info.Id, e.Id);
  EXPECT_EQ(info.Font, State.FontTable[e.Font]);
  EXPECT_EQ(RectOf(control), e.Rect);
}

// The buttons of a scale numbered 1..points in slots 5 onwards, on the row
// at `top`: each as wide as its number plus a check box and an average
// 8-point character, as high as `height`.
inline void AppendScaleButtons(std::vector<ExpectedControl>& expected, const ScaleRowGeometry& row, uint32_t points,
                               int32_t top, int32_t height) {
  static const char* const kLabels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  ASSERT_LE(points, std::size(kLabels));
  SelectFont(FONT_8PT);
  const int32_t aveCharWidth = LineMetrics().AveCharWidth;
  for (uint32_t k = 1; k <= points; ++k) {
    const int32_t width = TextExtent(kLabels[k - 1]).cx + State.Metrics.CxSize + aveCharWidth;
    expected.push_back({4 + static_cast<int>(k), "Button", kLabels[k - 1], 0x58000804, WS_EX_NOPARENTNOTIFY, k,
                        FONT_8PT, {row.ButtonX(k), top, width, height}});
  }
}

// A clock started at some tick in [After, By].
struct ClockStart {
  DWORD After;
  DWORD By;
};

// A click sent at Sent whose effect was seen by Handled.
struct ClickTicks {
  DWORD Sent;
  DWORD Handled;
};

// Message times and GetTickCount may differ by a tick or so.
inline constexpr DWORD kTickSlack = 20;

// The stored time is the click's message time minus the clock's start, so it
// lies between (Sent - By) and (Handled - After).
inline void ExpectResponseTime(uint32_t stored, ClockStart start, ClickTicks click) {
  EXPECT_GE(stored + kTickSlack, click.Sent - start.By) << "shorter than from the display to the click";
  EXPECT_LE(stored, click.Handled - start.After + kTickSlack) << "longer than from the display to the click";
}

inline constexpr uint32_t kGuardWord = 0xA5A5A5A5;

class KindTest : public ScreenTest {
 protected:
  // Starts the screen; its clock (if it starts one) started within the result.
  ClockStart Begin(ScreenKind kind, const ScreenRecord* record) {
    const DWORD before = GetTickCount();
    StartScreen(kind, record);
    return {before, GetTickCount()};
  }

  bool StillShown() const { return State.ControlSlots[0].Text != nullptr; }

  // Sends a click on `control` after `holdMs` and pumps until `handled`.
  // The pointer is moved there first: a press sent together with a long
  // move can land where the pointer was.
  ClickTicks ClickAndWait(HWND control, DWORD holdMs, const std::function<bool()>& handled) {
    MoveMouseTo(CentreOf(control));
    Pump(holdMs);
    const DWORD sent = GetTickCount();
    ClickControl(control);
    EXPECT_TRUE(PumpUntil(handled, 3000)) << "the click had no effect";
    return {sent, GetTickCount()};
  }

  // A click meant to have no effect: handled, the sentinel proves, and
  // nothing changed.
  void ClickExpectingNothing(HWND control) {
    ExpectNothingHappens([control] { ClickControl(control); });
  }

  // Ctrl+click on the main window, clear of every control, and pumps until
  // the screen is gone.
  ClickTicks SkipAndWait() {
    POINT corner{State.Stage.X + 4, State.Stage.Y + State.Stage.Height - 4};
    ClientToScreen(State.MainWindow, &corner);
    MoveMouseTo(corner);
    PumpUntilInputHandled();  // the move is handled before the click
    const DWORD sent = GetTickCount();
    ClickScreen(corner, /*ctrl=*/true);
    EXPECT_TRUE(PumpUntil([this] { return !StillShown(); }, 3000)) << "the skip did not end the screen";
    return {sent, GetTickCount()};
  }
};
