// The message screen on real Win32: its layout. What it shares with the
// other kinds (Continue after its delay, the skip) is in screen_kinds_test.cpp.
#include "engine/layout.h"
#include "engine/placement.h"
#include "engine/sequencer.h"
#include "harness.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Word 300 receives the answer and word 304 the response time.
constexpr uint32_t kAnswer = 300, kTime = 304;

// The delay is 400 and the button text is "Go on". The message is long enough to wrap at the Stage
// width and holds a blank line between its two paragraphs.
constexpr AnswerRecord ShortMessage = {
    {"Message", 400, "Go on\0" "A message that is long enough to need more than one line when it is wrapped to the "
                     "width of the Stage, which is eight hundred pixels at ninety-six dots per inch.\n\nSecond part.\0"},
    {kAnswer},
    {kTime},
};

class MessageScreenTest : public ScreenTest {};

TEST_F(MessageScreenTest, BuildsTheContinueButtonAndTheWrappedText) {
  StartScreen(MessageScreen, &ShortMessage);
  SelectFont(FONT_14PT);
  // These 14-point metrics are the ones the Continue button's box is computed from.
  const TextMetricsPair tm = LineMetrics();

  const ControlInfo button = Inspect(Slot(0));
  EXPECT_EQ(button.ClassName, "Button");
  EXPECT_EQ(button.Text, "Go on");
  // Only the upper half of the style is compared, and it must be WS_CHILD alone. Without
  // WS_VISIBLE, the button is still hidden before its 400 delay.
  EXPECT_EQ(button.Style & 0xFFFF0000u, static_cast<DWORD>(WS_CHILD));
  EXPECT_EQ(button.ExStyle & WS_EX_NOPARENTNOTIFY, static_cast<DWORD>(WS_EX_NOPARENTNOTIFY));
  EXPECT_EQ(button.Id, 0u);
  EXPECT_EQ(button.Font, State.FontTable[FONT_14PT]);
  const Box expected = ContinueButtonBox(State.Stage, TextExtent("Go on").cx, tm.AveCharWidth, tm.LineHeight);
  EXPECT_EQ(button.Rect.left, expected.X);
  EXPECT_EQ(button.Rect.top, expected.Y);
  EXPECT_EQ(button.Rect.right - button.Rect.left, expected.Width);
  // The button's bottom edge sits exactly on the Stage's bottom edge.
  EXPECT_EQ(button.Rect.bottom, State.Stage.Y + State.Stage.Height);

  const ControlInfo text = Inspect(Slot(1));
  EXPECT_EQ(text.ClassName, "Static");
  EXPECT_EQ(text.Style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  EXPECT_EQ(text.Rect.left, State.Stage.X);
  EXPECT_EQ(text.Rect.top, State.Stage.Y);
  EXPECT_EQ(text.Rect.right - text.Rect.left, State.Stage.Width);
  const int32_t height = text.Rect.bottom - text.Rect.top;
  // Data + 6 skips "Go on" and its terminator (5 + 1 bytes), so WrappedSize measures the message
  // text at the Stage width.
  EXPECT_EQ(height, WrappedSize(ShortMessage.Texts.Data + 6, static_cast<uint32_t>(State.Stage.Width)).Height);
  EXPECT_GE(height, 4 * tm.LineHeight) << "two paragraphs and an empty line";
  // A message screen has exactly two controls.
  EXPECT_EQ(Slot(2), nullptr);
}

}  // namespace
