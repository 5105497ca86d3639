// The title screen on real Win32: its heading. What it shares with the other
// kinds is in screen_kinds_test.cpp.
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "harness.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// These are offsets into the results. The time word follows the answer word by four bytes.
constexpr uint32_t kAnswer = 500, kTime = 504;

constexpr AnswerRecord OneLine = {{"Title", 300, "Continue\0" "Part 1\0"}, {kAnswer}, {kTime}};
constexpr AnswerRecord TwoLines = {
    {"Title", 300, "Continue\0" "A heading much too long for one line of the Stage\0"}, {kAnswer}, {kTime}};

class TitleScreenTest : public ScreenTest {};

// Each heading must be as wide as the Stage, one 48pt line high per line, and centred vertically
// as a whole block.
TEST_F(TitleScreenTest, HeadingIsCentredAsABlockInTheLargestFont) {
  for (const AnswerRecord* record : {&OneLine, &TwoLines}) {
    StartScreen(TitleScreen, record);
    SelectFont(FONT_48PT);
    const int32_t lineHeight = LineMetrics().LineHeight;
    const ControlInfo heading = Inspect(Slot(1));
    SCOPED_TRACE(heading.Text);
    EXPECT_EQ(heading.Style, 0x50000001u);
    EXPECT_EQ(heading.Font, State.FontTable[FONT_48PT]);
    const int32_t height = heading.Rect.bottom - heading.Rect.top;
    // The long heading wraps onto a second line.
    EXPECT_EQ(height, (record == &OneLine ? 1 : 2) * lineHeight);
    EXPECT_EQ(heading.Rect.left, State.Stage.X);
    EXPECT_EQ(heading.Rect.right - heading.Rect.left, State.Stage.Width);
    // Half of the height left over goes above the block. With a Stage 400 high and two lines of
    // 60, the block is 120 high and starts at Stage.Y + 140.
    EXPECT_EQ(heading.Rect.top, State.Stage.Y + ((State.Stage.Height - height) >> 1));
    SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
    ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
    // A skip stores SKIPPED_ANSWER in the answer word.
    EXPECT_EQ(Word(kAnswer), SKIPPED_ANSWER);
  }
}

}  // namespace
