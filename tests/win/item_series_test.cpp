// The item series screen on real Win32, answered with real clicks.
#include <vector>

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Three answer words and three time words, each array followed by a guard word.
constexpr uint32_t kItemCount = 3;
constexpr uint32_t kAnswers = 2000, kTimes = 2016;

#define AGREEMENT_TEXTS                                                                  \
  "Continue\0" "How much do you agree?\n\0" " \0" "disagree\0" "agree\0" "1\0" "2\0" "3\0" \
  "4\0" "5\0" "6\0" "7\0"
// The third item is the tallest: three lines.
#define AGREEMENT_ITEMS "One line\0" "Two\nlines\0" "Three\nshort\nlines\0"

constexpr SeriesRecord Agreement = {{"Agreement", NEVER, AGREEMENT_TEXTS}, AGREEMENT_ITEMS, {kAnswers}, {kTimes}};
constexpr SeriesRecord AgreementWithContinue = {
    {"Agreement", 400, AGREEMENT_TEXTS}, AGREEMENT_ITEMS, {kAnswers}, {kTimes}};
constexpr const char* kItemTexts[kItemCount] = {"One line", "Two\nlines", "Three\nshort\nlines"};
constexpr uint32_t kScalePoints = 7;

class ItemSeriesTest : public KindTest {
 protected:
  void SetUp() override {
    KindTest::SetUp();
    State.Results.SetElement({kAnswers}, kItemCount, kGuardWord);
    State.Results.SetElement({kTimes}, kItemCount, kGuardWord);
  }

  HWND Scale(uint32_t k) const { return Slot(4 + static_cast<int>(k)); }
  bool ItemShown() const { return IsWindowEnabled(Scale(1)) != FALSE; }
  uint32_t Answer(uint32_t i) const { return State.Results.Element({kAnswers}, i); }
  uint32_t Time(uint32_t i) const { return State.Results.Element({kTimes}, i); }

  // Pumps until the next item is shown; its clock started within `start`.
  bool WaitForItem(ClockStart& start) {
    if (ItemShown()) return false;
    return PumpUntil(
        [&] {
          const DWORD now = GetTickCount();
          if (!ItemShown()) {
            start.After = now;
            return false;
          }
          start.By = now;
          return true;
        },
        3000);
  }

  // Scale point k, or Continue for 0, clicked after `holdMs`.
  ClickTicks AnswerItem(uint32_t k, DWORD holdMs) {
    return ClickAndWait(k == 0 ? Slot(0) : Scale(k), holdMs, [this] { return !ItemShown(); });
  }

  void ExpectGuardsIntact() const {
    EXPECT_EQ(Answer(kItemCount), kGuardWord) << "written past the answers";
    EXPECT_EQ(Time(kItemCount), kGuardWord) << "written past the times";
  }

  // The item control, the anchors and the scale, which must never move.
  std::vector<Box> FixedRects() const {
    std::vector<Box> rects;
    for (int slot = 2; Slot(slot) != nullptr; ++slot) rects.push_back(RectOf(Slot(slot)));
    return rects;
  }
};

TEST_F(ItemSeriesTest, LayoutFollowsTheMeasuredFonts) {
  Begin(ItemSeriesScreen, &Agreement);
  const Box& stage = State.Stage;
  SelectFont(FONT_14PT);
  const TextMetricsPair m14 = LineMetrics();
  const int32_t continueWidth = TextExtent("Continue").cx;
  SelectFont(FONT_18PT);
  const int32_t h18 = LineMetrics().LineHeight;
  SelectFont(FONT_8PT);
  const TextMetricsPair m8 = LineMetrics();

  // The question is one line and the empty line after its line break; the
  // item control is as high as the three-line item.
  const int32_t itemTop = stage.Y + 2 * m14.LineHeight;
  const int32_t rowTop = itemTop + 3 * h18;
  const ScaleRowGeometry row = ScaleRow(stage.X, stage.Width, kScalePoints, State.Metrics.CxSize, m8.AveCharWidth);
  const int32_t anchorWidth = row.Start - stage.X;
  constexpr DWORD kNoNotify = WS_EX_NOPARENTNOTIFY;

  std::vector<ExpectedControl> expected = {
      {0, "Button", "Continue", 0x40000000, kNoNotify, 0, FONT_14PT,
       ContinueButtonBox(stage, continueWidth, m14.AveCharWidth, m14.LineHeight)},
      {1, "Static", "How much do you agree?\n", 0x50000000, kNoNotify, 0, FONT_14PT,
       {stage.X, stage.Y, stage.Width, 2 * m14.LineHeight}},
      {2, "Static", " ", 0x50000001, kNoNotify, 0, FONT_18PT, {stage.X, itemTop, stage.Width, 3 * h18}},
      {3, "Static", "disagree", 0x50000002, kNoNotify, 0, FONT_14PT, {stage.X, rowTop, anchorWidth, m14.LineHeight}},
      {4, "Static", "agree", 0x50000000, kNoNotify, 0, FONT_14PT,
       {row.Start + row.Total, rowTop, anchorWidth, m14.LineHeight}},
  };
  AppendScaleButtons(expected, row, kScalePoints, rowTop, m14.LineHeight);
  for (const ExpectedControl& e : expected) ExpectControl(Slot(e.Slot), e);
  EXPECT_EQ(Slot(5 + kScalePoints), nullptr) << "more controls than texts";
  EXPECT_EQ(GetFocus(), State.MainWindow);
}

TEST_F(ItemSeriesTest, ThreeItemsAnsweredEachTimedFromItsOwnDisplay) {
  Begin(ItemSeriesScreen, &Agreement);
  const std::vector<Box> fixed = FixedRects();
  EXPECT_EQ(Inspect(Slot(2)).Text, " ");
  // The lead-in: the scale is disabled, so a click on it does nothing.
  ClickExpectingNothing(Scale(3));

  struct Step {
    uint32_t Answer;
    DWORD Hold;
  };
  const Step steps[kItemCount] = {{2, 150}, {7, 400}, {4, 250}};
  ClockStart shown[kItemCount]{};
  ClickTicks clicked[kItemCount]{};
  for (uint32_t i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    ASSERT_TRUE(WaitForItem(shown[i]));
    EXPECT_EQ(Inspect(Slot(2)).Text, kItemTexts[i]);
    EXPECT_EQ(Answer(i), 0u) << "a click while no item was shown was taken";
    EXPECT_EQ(FixedRects(), fixed) << "the item control, scale or anchors moved";
    for (uint32_t k = 1; k <= kScalePoints; ++k) EXPECT_TRUE(IsWindowEnabled(Scale(k))) << "scale point " << k;
    EXPECT_FALSE(IsWindowVisible(Slot(0)));

    clicked[i] = AnswerItem(steps[i].Answer, steps[i].Hold);
    // The blank: no item, the scale disabled, and a click there does nothing.
    EXPECT_EQ(Inspect(Slot(2)).Text, "");
    for (uint32_t k = 1; k <= kScalePoints; ++k) EXPECT_FALSE(IsWindowEnabled(Scale(k))) << "scale point " << k;
    ClickExpectingNothing(Scale(5));
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000)) << "the screen did not end after the last item";

  for (uint32_t i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    EXPECT_EQ(Answer(i), steps[i].Answer);
    ExpectResponseTime(Time(i), shown[i], clicked[i]);
  }
  ExpectGuardsIntact();
}

TEST_F(ItemSeriesTest, ContinueShownAfterTheDelayOfEachItemStoresZero) {
  Begin(ItemSeriesScreen, &AgreementWithContinue);
  const auto continueShown = [this] { return IsWindowVisible(Slot(0)) != FALSE; };
  ClockStart shown[kItemCount]{};
  ClickTicks clicked[kItemCount]{};
  const uint32_t answers[kItemCount] = {0, 6, 0};
  for (uint32_t i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    ASSERT_TRUE(WaitForItem(shown[i]));
    EXPECT_FALSE(continueShown()) << "Continue carried over from the previous item";
    if (answers[i] == 0) {
      ASSERT_TRUE(PumpUntil(continueShown, 3000));
      EXPECT_GE(GetTickCount() - shown[i].After + kTickSlack, 400u) << "Continue shown before its delay";
      clicked[i] = AnswerItem(0, 50);
    } else {
      clicked[i] = AnswerItem(answers[i], 100);
    }
    EXPECT_FALSE(continueShown()) << "Continue left shown in the blank";
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  for (uint32_t i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    EXPECT_EQ(Answer(i), answers[i]);
    ExpectResponseTime(Time(i), shown[i], clicked[i]);
  }
  ExpectGuardsIntact();
}

// A skip while an item is shown answers it with 999 and its time; between
// items it marks the item that would come next, without a time; after the
// last answer there is no item left and nothing is written.
TEST_F(ItemSeriesTest, SkipInEveryStateWritesOnlyInsideTheArrays) {
  struct Case {
    const char* Name;
    std::vector<uint32_t> AnswersFirst;
    bool WhileShown;
    uint32_t Expected[kItemCount];
  };
  const Case cases[] = {
      {"during the lead-in", {}, false, {SKIPPED_ANSWER, 0, 0}},
      {"while the second item is shown", {2}, true, {2, SKIPPED_ANSWER, 0}},
      {"in the blank after the first item", {2}, false, {2, SKIPPED_ANSWER, 0}},
      {"after the last answer", {2, 7, 4}, false, {2, 7, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Begin(ItemSeriesScreen, &Agreement);
    ClockStart shown[kItemCount]{};
    ClickTicks clicked[kItemCount]{};
    uint32_t i = 0;
    for (; i < c.AnswersFirst.size(); ++i) {
      ASSERT_TRUE(WaitForItem(shown[i]));
      clicked[i] = AnswerItem(c.AnswersFirst[i], 100);
    }
    if (c.WhileShown) {
      ASSERT_TRUE(WaitForItem(shown[i]));
    }
    const ClickTicks skipped = SkipAndWait();
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
    Pump(300);  // past the blank: no item timer may be left behind

    for (uint32_t j = 0; j < kItemCount; ++j) {
      SCOPED_TRACE(testing::Message() << "item " << j);
      EXPECT_EQ(Answer(j), c.Expected[j]);
      if (j < c.AnswersFirst.size()) {
        ExpectResponseTime(Time(j), shown[j], clicked[j]);
      } else if (j == i && c.WhileShown) {
        ExpectResponseTime(Time(j), shown[j], skipped);
      } else {
        EXPECT_EQ(Time(j), 0u) << "a time for an item that was never shown";
      }
    }
    ExpectGuardsIntact();
  }
}

}  // namespace
