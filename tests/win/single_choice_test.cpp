// The single-choice screen on real Win32, with real clicks. What it shares
// with the other kinds is in screen_kinds_test.cpp.
#include "engine/layout.h"
#include "engine/placement.h"
#include "engine/sequencer.h"
#include "harness.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Answer and time words of the record, 4 bytes apart.
constexpr uint32_t kAnswer = 400, kTime = 404;

// Slot 0 is Continue, slot 1 the question, and slots 2 to 5 the four options. The third option is
// long enough to wrap.
constexpr AnswerRecord Question = {
    {"Question", 300,
     "Continue\0"
     "Which one?\n\0"
     "first\0"
     "second option\0"
     "a third option whose text is far too long to stand on one line of the Stage, so that it must wrap "
     "onto a second line inside its own radio button and push the option below it further down\0"
     "fourth\0"},
    {kAnswer},
    {kTime},
};

class SingleChoiceTest : public ScreenTest {};

TEST_F(SingleChoiceTest, OptionsStandInAColumnUnderTheQuestion) {
  StartScreen(SingleChoiceScreen, &Question);
  SelectFont(FONT_14PT);
  const TextMetricsPair tm = LineMetrics();
  // The text column is the Stage width minus the margin that the radio box and its border take.
  const int32_t margin = OptionMargin(State.Metrics.CheckWidth, State.Metrics.CxBorder2, tm.AveCharWidth);
  const uint32_t textWidth = static_cast<uint32_t>(State.Stage.Width - margin);

  const ControlInfo question = Inspect(Slot(1));
  int32_t y = question.Rect.bottom;
  // Each option starts half a line below the bottom of the control above it. It is its wrapped
  // text's height plus 5 tall, and its id is k - 1, so the options run from 1 to 4.
  for (int k = 2; k <= 5; ++k) {
    const ControlInfo option = Inspect(Slot(k));
    const WrappedExtent extent = WrappedSize(State.ControlSlots[k].Text, textWidth);
    SCOPED_TRACE(option.Text);
    EXPECT_EQ(option.ClassName, "Button");
    EXPECT_EQ(option.Style, 0x50002C04u);
    EXPECT_EQ(option.ExStyle & WS_EX_NOPARENTNOTIFY, static_cast<DWORD>(WS_EX_NOPARENTNOTIFY));
    EXPECT_EQ(option.Id, static_cast<UINT_PTR>(k - 1));
    EXPECT_EQ(option.Font, State.FontTable[FONT_14PT]);
    EXPECT_EQ(option.Rect.left, State.Stage.X);
    EXPECT_EQ(option.Rect.top, y + tm.LineHeight / 2);
    EXPECT_EQ(option.Rect.bottom - option.Rect.top, extent.Height + 5);
    EXPECT_EQ(option.Rect.right - option.Rect.left, OptionWidth(extent.Widest, static_cast<int32_t>(textWidth), margin, State.Stage.Width));
    y = option.Rect.bottom;
  }
  // The long option wraps within the column; the short ones are as wide as their text.
  EXPECT_GE(Inspect(Slot(4)).Rect.bottom - Inspect(Slot(4)).Rect.top, 2 * tm.LineHeight + 5);
  EXPECT_LE(Inspect(Slot(4)).Rect.right - Inspect(Slot(4)).Rect.left, State.Stage.Width);
  EXPECT_LT(Inspect(Slot(2)).Rect.right - Inspect(Slot(2)).Rect.left, State.Stage.Width / 4);
  // No slot follows the last option.
  EXPECT_EQ(Slot(6), nullptr);
}

TEST_F(SingleChoiceTest, AClickOnAnOptionStoresItsPositionAtOnce) {
  StartScreen(SingleChoiceScreen, &Question);
  const DWORD shown = GetTickCount();
  Pump(100);
  // Slot 4 holds the third option, whose id 3 becomes the stored answer.
  ClickControl(Slot(4));
  ASSERT_TRUE(PumpUntil([] { return State.ControlSlots[0].Text == nullptr; }, 2000));
  EXPECT_EQ(Word(kAnswer), 3u);
  // The click comes after about 100 ms of pumping, so the stored time is at least 80 ms, and it
  // cannot exceed the time since the screen was shown.
  EXPECT_GE(Word(kTime), 80u);
  EXPECT_LE(Word(kTime), GetTickCount() - shown);
  // Answered before its delay: the Continue button was never shown and its
  // timer died with it.
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

}  // namespace
