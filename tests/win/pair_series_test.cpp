// The pair series screen on real Win32, answered with real clicks.
#include <vector>

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Three pairs: three answer words and three time words, each array followed
// by a guard word.
constexpr uint32_t kPairCount = 3;
// Each block is three answer or time words followed by one guard word.
constexpr uint32_t kAnswers = 3000, kTimes = 3016;
// There are seven scale buttons, labelled "1" to "7" in the record.
constexpr uint32_t kScalePoints = 7;

// The two " " texts are placeholders in the left and right word slots. The second string list
// holds each pair's left and right words in turn.
constexpr SeriesRecord Differential = {
    {"Differential", NEVER,
     "Continue\0" "Please rate the group.\n\0" "Subject\n\n\0" " \0" " \0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0"},
    "beautiful\0" "ugly\0" "good\0" "bad\0" "honest\0" "dishonest\0",
    {kAnswers},
    {kTimes},
};
constexpr const char* kPairs[kPairCount][2] = {{"beautiful", "ugly"}, {"good", "bad"}, {"honest", "dishonest"}};

class PairSeriesTest : public KindTest {
 protected:
  // Guard words follow both arrays, so a write past the answers or past the times is detected
  // separately.
  void SetUp() override {
    KindTest::SetUp();
    State.Results.SetElement({kAnswers}, kPairCount, kGuardWord);
    State.Results.SetElement({kTimes}, kPairCount, kGuardWord);
  }

  // Scale button k, for k from 1 to 7, is in slot 4 + k, after Continue, the question, the subject
  // and the two word slots.
  HWND Scale(uint32_t k) const { return Slot(4 + static_cast<int>(k)); }
  // The test treats a pair as shown while the first scale button is enabled.
  bool PairShown() const { return IsWindowEnabled(Scale(1)) != FALSE; }
  uint32_t Answer(uint32_t j) const { return State.Results.Element({kAnswers}, j); }
  uint32_t Time(uint32_t j) const { return State.Results.Element({kTimes}, j); }
  std::string LeftWord() const { return Inspect(Slot(3)).Text; }
  std::string RightWord() const { return Inspect(Slot(4)).Text; }

  // If a pair is already showing, no show time can be bracketed, so the call returns false.
  // Otherwise each poll that still sees no pair moves After forward, and the first poll that sees
  // one sets By. For example, polls at ticks 1000 (no pair) and 1016 (pair) give After 1000 and By
  // 1016.
  bool WaitForPair(ClockStart& start) {
    if (PairShown()) return false;
    return PumpUntil(
        [&] {
          const DWORD now = GetTickCount();
          if (!PairShown()) {
            start.After = now;
            return false;
          }
          start.By = now;
          return true;
        },
        3000);
  }

  // The button is held for holdMs, and the wait lasts until the pair is no longer shown.
  ClickTicks AnswerPair(uint32_t k, DWORD holdMs) {
    return ClickAndWait(Scale(k), holdMs, [this] { return !PairShown(); });
  }

  void ExpectGuardsIntact() const {
    EXPECT_EQ(Answer(kPairCount), kGuardWord) << "written past the answers";
    EXPECT_EQ(Time(kPairCount), kGuardWord) << "written past the times";
  }
};

TEST_F(PairSeriesTest, LayoutFollowsTheMeasuredFonts) {
  Begin(PairSeriesScreen, &Differential);
  const Box& stage = State.Stage;
  SelectFont(FONT_14PT);
  const TextMetricsPair m14 = LineMetrics();
  const int32_t continueWidth = TextExtent("Continue").cx;
  SelectFont(FONT_18PT);
  const int32_t h18 = LineMetrics().LineHeight;
  SelectFont(FONT_24PT);
  const int32_t h24 = LineMetrics().LineHeight;
  SelectFont(FONT_8PT);
  const TextMetricsPair m8 = LineMetrics();

  // The subject's two line breaks give it two empty lines below its name;
  // the anchors are one line of the 18-point font, as their placeholders.
  const int32_t subjectTop = stage.Y + 2 * m14.LineHeight;
  // The scale row starts below the subject's three 24-point lines.
  const int32_t rowTop = subjectTop + 3 * h24;
  const ScaleRowGeometry row = ScaleRow(stage.X, stage.Width, kScalePoints, State.Metrics.CxSize, m8.AveCharWidth);
  // Each word slot fills the width from the Stage's left edge to the first scale button. The right
  // word slot starts where the row of buttons ends and has the same width.
  const int32_t anchorWidth = row.Start - stage.X;
  constexpr DWORD kNoNotify = WS_EX_NOPARENTNOTIFY;

  std::vector<ExpectedControl> expected = {
      {0, "Button", "Continue", 0x40000000, kNoNotify, 0, FONT_14PT,
       ContinueButtonBox(stage, continueWidth, m14.AveCharWidth, m14.LineHeight)},
      {1, "Static", "Please rate the group.\n", 0x50000000, kNoNotify, 0, FONT_14PT,
       {stage.X, stage.Y, stage.Width, 2 * m14.LineHeight}},
      {2, "Static", "Subject\n\n", 0x50000001, kNoNotify, 0, FONT_24PT, {stage.X, subjectTop, stage.Width, 3 * h24}},
      {3, "Static", " ", 0x50000002, kNoNotify, 0, FONT_18PT, {stage.X, rowTop, anchorWidth, h18}},
      {4, "Static", " ", 0x50000000, kNoNotify, 0, FONT_18PT, {row.Start + row.Total, rowTop, anchorWidth, h18}},
  };
  AppendScaleButtons(expected, row, kScalePoints, rowTop, h18);
  for (const ExpectedControl& e : expected) ExpectControl(Slot(e.Slot), e);
  // Slot 5 + 7 would be one control past the last scale button.
  EXPECT_EQ(Slot(5 + kScalePoints), nullptr) << "more controls than texts";
}

TEST_F(PairSeriesTest, EachPairShowsItsWordsAndGetsItsOwnAnswerAndTime) {
  Begin(PairSeriesScreen, &Differential);
  const Box subject = RectOf(Slot(2));
  const Box left = RectOf(Slot(3));
  const Box right = RectOf(Slot(4));
  EXPECT_EQ(LeftWord(), " ");
  EXPECT_EQ(RightWord(), " ");
  // A click during the lead-in, before any pair is shown, must be ignored.
  ClickExpectingNothing(Scale(4));  // the lead-in

  const uint32_t answers[kPairCount] = {6, 1, 3};
  // Each pair gets a different answer and a different hold, so a value stored in the wrong word
  // would show.
  const DWORD holds[kPairCount] = {300, 120, 200};
  ClockStart shown[kPairCount]{};
  ClickTicks clicked[kPairCount]{};
  for (uint32_t j = 0; j < kPairCount; ++j) {
    SCOPED_TRACE(testing::Message() << "pair " << j);
    ASSERT_TRUE(WaitForPair(shown[j]));
    EXPECT_EQ(LeftWord(), kPairs[j][0]);
    EXPECT_EQ(RightWord(), kPairs[j][1]);
    EXPECT_EQ(Inspect(Slot(2)).Text, "Subject\n\n") << "the subject changed";
    // The subject and both word slots keep their rectangles while the words change.
    EXPECT_EQ(RectOf(Slot(2)), subject);
    EXPECT_EQ(RectOf(Slot(3)), left);
    EXPECT_EQ(RectOf(Slot(4)), right);
    EXPECT_EQ(Answer(j), 0u) << "a click while no pair was shown was taken";

    clicked[j] = AnswerPair(answers[j], holds[j]);
    // Once a pair is answered, both words are cleared for the blank.
    EXPECT_EQ(LeftWord(), "");
    EXPECT_EQ(RightWord(), "");
    EXPECT_EQ(Inspect(Slot(2)).Text, "Subject\n\n");
    // A click during the blank must also be ignored.
    ClickExpectingNothing(Scale(2));  // the blank
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000)) << "the screen did not end after the last pair";

  for (uint32_t j = 0; j < kPairCount; ++j) {
    SCOPED_TRACE(testing::Message() << "pair " << j);
    EXPECT_EQ(Answer(j), answers[j]);
    // The stored time must fit between that pair's show bracket and its click ticks.
    ExpectResponseTime(Time(j), shown[j], clicked[j]);
  }
  ExpectGuardsIntact();
}

// Between pairs a skip marks the pair that would come next, without a time;
// after the last pair (two strings a step) nothing is written.
TEST_F(PairSeriesTest, SkipBetweenPairsWritesOnlyInsideTheArrays) {
  struct Case {
    const char* Name;
    std::vector<uint32_t> AnswersFirst;
    uint32_t Expected[kPairCount];
  };
  // A skip marks the pair that would come next: pair 0 during the lead-in, pair 1 after the first
  // answer. After the last answer, the answers stay as given.
  const Case cases[] = {
      {"during the lead-in", {}, {SKIPPED_ANSWER, 0, 0}},
      {"in the blank after the first pair", {5}, {5, SKIPPED_ANSWER, 0}},
      {"after the last pair", {5, 2, 7}, {5, 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Begin(PairSeriesScreen, &Differential);
    for (uint32_t j = 0; j < c.AnswersFirst.size(); ++j) {
      ClockStart shown{};
      ASSERT_TRUE(WaitForPair(shown));
      AnswerPair(c.AnswersFirst[j], 80);
    }
    SkipAndWait();
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
    // The test pumps 300 more after the end, so a pair timer left running would write before the
    // checks below.
    Pump(300);  // past the blank: no pair timer may be left behind

    for (uint32_t j = 0; j < kPairCount; ++j) {
      SCOPED_TRACE(testing::Message() << "pair " << j);
      EXPECT_EQ(Answer(j), c.Expected[j]);
      // Pairs that were never answered must have a zero time; answered pairs keep theirs.
      if (j >= c.AnswersFirst.size()) {
        EXPECT_EQ(Time(j), 0u) << "a time for a pair that was never shown";
      }
    }
    ExpectGuardsIntact();
  }
}

}  // namespace
