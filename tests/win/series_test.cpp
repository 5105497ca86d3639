// The series screens on real Win32, answered with real clicks: the item
// series (a statement a step) and the pair series (two words a step) take
// their steps alike, so one table of the two kinds drives those tests.
#include <array>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"

namespace {

// Three steps: three answer words and three time words, each array followed
// by a guard word.
constexpr uint32_t kStepCount = 3;
constexpr uint32_t kScalePoints = 7;

#define AGREEMENT_TEXTS                                                                  \
  "Continue\0" "How much do you agree?\n\0" " \0" "disagree\0" "agree\0" "1\0" "2\0" "3\0" \
  "4\0" "5\0" "6\0" "7\0"
// The third item is the tallest: three lines.
#define AGREEMENT_ITEMS "One line\0" "Two\nlines\0" "Three\nshort\nlines\0"

constexpr SeriesRecord Agreement = {{"Agreement", NEVER, AGREEMENT_TEXTS}, AGREEMENT_ITEMS, {2000}, {2016}};
constexpr SeriesRecord AgreementWithContinue = {
    {"Agreement", 400, AGREEMENT_TEXTS}, AGREEMENT_ITEMS, {2000}, {2016}};

constexpr SeriesRecord Differential = {
    {"Differential", NEVER,
     "Continue\0" "Please rate the group.\n\0" "Subject\n\n\0" " \0" " \0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0"},
    "beautiful\0" "ugly\0" "good\0" "bad\0" "honest\0" "dishonest\0",
    {3000},
    {3016},
};

// The texts of slots 2 to 4: the item control and the two anchors, or the
// subject and the pair's two words.
using StepTexts = std::array<const char*, 3>;

struct Answer {
  uint32_t Point;  // on the scale, 0 for Continue
  DWORD Hold;      // from the step's display to the click
};

struct SeriesMetrics;
std::vector<ExpectedControl> ItemLayout(const SeriesMetrics& m);
std::vector<ExpectedControl> PairLayout(const SeriesMetrics& m);

struct SeriesKind {
  const char* Name;
  ScreenKind Kind;
  const SeriesRecord* Record;
  StepTexts LeadIn;  // before the first step
  StepTexts Blank;   // between steps
  StepTexts Steps[kStepCount];
  uint32_t LeadInClick, BlankClick;  // scale points clicked while no step is shown
  Answer Answers[kStepCount];
  std::vector<ExpectedControl> (*Layout)(const SeriesMetrics&);
};

const SeriesKind kItems = {
    "ItemSeries", ItemSeriesScreen, &Agreement,
    {" ", "disagree", "agree"}, {"", "disagree", "agree"},
    {{"One line", "disagree", "agree"}, {"Two\nlines", "disagree", "agree"}, {"Three\nshort\nlines", "disagree", "agree"}},
    3, 5,
    {{2, 150}, {7, 400}, {4, 250}},
    ItemLayout,
};
const SeriesKind kPairs = {
    "PairSeries", PairSeriesScreen, &Differential,
    {"Subject\n\n", " ", " "}, {"Subject\n\n", "", ""},
    {{"Subject\n\n", "beautiful", "ugly"}, {"Subject\n\n", "good", "bad"}, {"Subject\n\n", "honest", "dishonest"}},
    4, 2,
    {{6, 300}, {1, 120}, {3, 200}},
    PairLayout,
};

class SeriesFixture : public KindTest {
 protected:
  // The guard words behind the record's two arrays.
  void Guard(const SeriesRecord& record) {
    record_ = &record;
    State.Results.SetElement(record.AnswerArray, kStepCount, kGuardWord);
    State.Results.SetElement(record.TimeArray, kStepCount, kGuardWord);
  }

  HWND Scale(uint32_t k) const { return Slot(4 + static_cast<int>(k)); }
  bool StepShown() const { return IsWindowEnabled(Scale(1)) != FALSE; }
  uint32_t Answer(uint32_t i) const { return State.Results.Element(record_->AnswerArray, i); }
  uint32_t Time(uint32_t i) const { return State.Results.Element(record_->TimeArray, i); }
  StepTexts Texts() const {
    for (int k = 0; k < 3; ++k) texts_[k] = Inspect(Slot(2 + k)).Text;
    return {texts_[0].c_str(), texts_[1].c_str(), texts_[2].c_str()};
  }
  void ExpectTexts(const StepTexts& expected) const {
    const StepTexts shown = Texts();
    for (int k = 0; k < 3; ++k) EXPECT_STREQ(shown[k], expected[k]) << "slot " << 2 + k;
  }

  // Pumps until the next step is shown; its clock started within `start`.
  bool WaitForStep(ClockStart& start) {
    if (StepShown()) return false;
    return PumpUntil(
        [&] {
          const DWORD now = GetTickCount();
          if (!StepShown()) {
            start.After = now;
            return false;
          }
          start.By = now;
          return true;
        },
        3000);
  }

  // Scale point k, or Continue for 0, clicked after `holdMs`.
  ClickTicks AnswerStep(uint32_t k, DWORD holdMs) {
    return ClickAndWait(k == 0 ? Slot(0) : Scale(k), holdMs, [this] { return !StepShown(); });
  }

  void ExpectGuardsIntact() const {
    EXPECT_EQ(Answer(kStepCount), kGuardWord) << "written past the answers";
    EXPECT_EQ(Time(kStepCount), kGuardWord) << "written past the times";
  }

  // The item control or subject, the anchors and the scale, which must never move.
  std::vector<Box> FixedRects() const {
    std::vector<Box> rects;
    for (int slot = 2; Slot(slot) != nullptr; ++slot) rects.push_back(RectOf(Slot(slot)));
    return rects;
  }

 private:
  const SeriesRecord* record_ = nullptr;
  mutable std::string texts_[3];
};

class ItemSeriesTest : public SeriesFixture {
 protected:
  void SetUp() override {
    SeriesFixture::SetUp();
    Guard(Agreement);
  }
};

class SeriesTest : public SeriesFixture, public testing::WithParamInterface<const SeriesKind*> {
 protected:
  void SetUp() override {
    SeriesFixture::SetUp();
    Guard(*GetParam()->Record);
  }
};

// What both layouts measure: the fonts, and the scale row across the Stage.
struct SeriesMetrics {
  TextMetricsPair M14;
  int32_t H18, H24;
  ScaleRowGeometry Row;
  int32_t AnchorWidth;
};

SeriesMetrics MeasureSeries() {
  SeriesMetrics m{};
  SelectFont(FONT_18PT);
  m.H18 = LineMetrics().LineHeight;
  SelectFont(FONT_24PT);
  m.H24 = LineMetrics().LineHeight;
  SelectFont(FONT_8PT);
  const int32_t aveCharWidth8 = LineMetrics().AveCharWidth;
  m.Row = ScaleRow(State.Stage.X, State.Stage.Width, kScalePoints, State.Metrics.CxSize, aveCharWidth8);
  m.AnchorWidth = m.Row.Start - State.Stage.X;
  SelectFont(FONT_14PT);
  m.M14 = LineMetrics();
  return m;
}

constexpr DWORD kNoNotify = WS_EX_NOPARENTNOTIFY;

// Continue, hidden, and the one-line question with the empty line below it.
std::vector<ExpectedControl> ContinueAndQuestion(const SeriesMetrics& m, const char* question) {
  const Box& stage = State.Stage;
  SelectFont(FONT_14PT);
  return {
      {0, "Button", "Continue", 0x40000000, kNoNotify, 0, FONT_14PT,
       ContinueButtonBox(stage, TextExtent("Continue").cx, m.M14.AveCharWidth, m.M14.LineHeight)},
      {1, "Static", question, 0x50000000, kNoNotify, 0, FONT_14PT,
       {stage.X, stage.Y, stage.Width, 2 * m.M14.LineHeight}},
  };
}

// The item series: the item control as high as the three-line item, the
// anchors on one line of the 14-point font.
std::vector<ExpectedControl> ItemLayout(const SeriesMetrics& m) {
  const Box& stage = State.Stage;
  // The question is one line and the empty line after its line break.
  const int32_t itemTop = stage.Y + 2 * m.M14.LineHeight;
  const int32_t rowTop = itemTop + 3 * m.H18;
  std::vector<ExpectedControl> expected = ContinueAndQuestion(m, "How much do you agree?\n");
  expected.push_back({2, "Static", " ", 0x50000001, kNoNotify, 0, FONT_18PT, {stage.X, itemTop, stage.Width, 3 * m.H18}});
  expected.push_back(
      {3, "Static", "disagree", 0x50000002, kNoNotify, 0, FONT_14PT, {stage.X, rowTop, m.AnchorWidth, m.M14.LineHeight}});
  expected.push_back({4, "Static", "agree", 0x50000000, kNoNotify, 0, FONT_14PT,
                      {m.Row.Start + m.Row.Total, rowTop, m.AnchorWidth, m.M14.LineHeight}});
  AppendScaleButtons(expected, m.Row, kScalePoints, rowTop, m.M14.LineHeight);
  return expected;
}

// The pair series: the subject's two line breaks give it two empty lines
// below its name; the anchors are one line of the 18-point font, as their
// placeholders.
std::vector<ExpectedControl> PairLayout(const SeriesMetrics& m) {
  const Box& stage = State.Stage;
  const int32_t subjectTop = stage.Y + 2 * m.M14.LineHeight;
  const int32_t rowTop = subjectTop + 3 * m.H24;
  std::vector<ExpectedControl> expected = ContinueAndQuestion(m, "Please rate the group.\n");
  expected.push_back(
      {2, "Static", "Subject\n\n", 0x50000001, kNoNotify, 0, FONT_24PT, {stage.X, subjectTop, stage.Width, 3 * m.H24}});
  expected.push_back({3, "Static", " ", 0x50000002, kNoNotify, 0, FONT_18PT, {stage.X, rowTop, m.AnchorWidth, m.H18}});
  expected.push_back({4, "Static", " ", 0x50000000, kNoNotify, 0, FONT_18PT,
                      {m.Row.Start + m.Row.Total, rowTop, m.AnchorWidth, m.H18}});
  AppendScaleButtons(expected, m.Row, kScalePoints, rowTop, m.H18);
  return expected;
}

TEST_P(SeriesTest, LayoutFollowsTheMeasuredFonts) {
  const SeriesKind& kind = *GetParam();
  Begin(kind.Kind, kind.Record);
  const SeriesMetrics m = MeasureSeries();
  for (const ExpectedControl& e : kind.Layout(m)) ExpectControl(Slot(e.Slot), e);
  EXPECT_EQ(Slot(5 + kScalePoints), nullptr) << "more controls than texts";
  EXPECT_EQ(GetFocus(), State.MainWindow);
}

TEST_P(SeriesTest, EachStepShowsItsTextsAndGetsItsOwnAnswerAndTime) {
  const SeriesKind& kind = *GetParam();
  Begin(kind.Kind, kind.Record);
  const std::vector<Box> fixed = FixedRects();
  ExpectTexts(kind.LeadIn);
  // The lead-in: the scale is disabled, so a click on it does nothing.
  ClickExpectingNothing(Scale(kind.LeadInClick));

  ClockStart shown[kStepCount]{};
  ClickTicks clicked[kStepCount]{};
  for (uint32_t i = 0; i < kStepCount; ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    ASSERT_TRUE(WaitForStep(shown[i]));
    ExpectTexts(kind.Steps[i]);
    EXPECT_EQ(Answer(i), 0u) << "a click while no step was shown was taken";
    EXPECT_EQ(FixedRects(), fixed) << "the item control or subject, scale or anchors moved";
    for (uint32_t k = 1; k <= kScalePoints; ++k) EXPECT_TRUE(IsWindowEnabled(Scale(k))) << "scale point " << k;
    EXPECT_FALSE(IsWindowVisible(Slot(0)));

    clicked[i] = AnswerStep(kind.Answers[i].Point, kind.Answers[i].Hold);
    // The blank: no step, the scale disabled, and a click there does nothing.
    ExpectTexts(kind.Blank);
    for (uint32_t k = 1; k <= kScalePoints; ++k) EXPECT_FALSE(IsWindowEnabled(Scale(k))) << "scale point " << k;
    ClickExpectingNothing(Scale(kind.BlankClick));
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000)) << "the screen did not end after the last step";

  for (uint32_t i = 0; i < kStepCount; ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    EXPECT_EQ(Answer(i), kind.Answers[i].Point);
    ExpectResponseTime(Time(i), shown[i], clicked[i]);
  }
  ExpectGuardsIntact();
}

// A skip while a step is shown answers it with 999 and its time; between
// steps it marks the step that would come next, without a time; after the
// last answer there is no step left and nothing is written.
struct SkipCase {
  const char* Name;
  const SeriesKind* Kind;
  std::vector<uint32_t> AnswersFirst;
  bool WhileShown;
  uint32_t Expected[kStepCount];
};

TEST_P(SeriesTest, SkipInEveryStateWritesOnlyInsideTheArrays) {
  const SeriesKind& kind = *GetParam();
  const SkipCase cases[] = {
      {"during the lead-in", &kItems, {}, false, {SKIPPED_ANSWER, 0, 0}},
      {"while the second item is shown", &kItems, {2}, true, {2, SKIPPED_ANSWER, 0}},
      {"in the blank after the first item", &kItems, {2}, false, {2, SKIPPED_ANSWER, 0}},
      {"after the last answer", &kItems, {2, 7, 4}, false, {2, 7, 4}},
      {"during the lead-in", &kPairs, {}, false, {SKIPPED_ANSWER, 0, 0}},
      {"in the blank after the first pair", &kPairs, {5}, false, {5, SKIPPED_ANSWER, 0}},
      {"after the last pair", &kPairs, {5, 2, 7}, false, {5, 2, 7}},
  };
  for (const SkipCase& c : cases) {
    if (c.Kind != &kind) continue;
    SCOPED_TRACE(c.Name);
    SetUp();
    Begin(kind.Kind, kind.Record);
    ClockStart shown[kStepCount]{};
    ClickTicks clicked[kStepCount]{};
    uint32_t i = 0;
    for (; i < c.AnswersFirst.size(); ++i) {
      ASSERT_TRUE(WaitForStep(shown[i]));
      clicked[i] = AnswerStep(c.AnswersFirst[i], 100);
    }
    if (c.WhileShown) {
      ASSERT_TRUE(WaitForStep(shown[i]));
    }
    const ClickTicks skipped = SkipAndWait();
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
    Pump(300);  // past the blank: no step timer may be left behind

    for (uint32_t j = 0; j < kStepCount; ++j) {
      SCOPED_TRACE(testing::Message() << "step " << j);
      EXPECT_EQ(Answer(j), c.Expected[j]);
      if (j < c.AnswersFirst.size()) {
        ExpectResponseTime(Time(j), shown[j], clicked[j]);
      } else if (j == i && c.WhileShown) {
        ExpectResponseTime(Time(j), shown[j], skipped);
      } else {
        EXPECT_EQ(Time(j), 0u) << "a time for a step that was never shown";
      }
    }
    ExpectGuardsIntact();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeriesTest, testing::Values(&kItems, &kPairs),
                         [](const testing::TestParamInfo<const SeriesKind*>& info) { return info.param->Name; });

TEST_F(ItemSeriesTest, ContinueShownAfterTheDelayOfEachItemStoresZero) {
  Begin(ItemSeriesScreen, &AgreementWithContinue);
  const auto continueShown = [this] { return IsWindowVisible(Slot(0)) != FALSE; };
  ClockStart shown[kStepCount]{};
  ClickTicks clicked[kStepCount]{};
  const uint32_t answers[kStepCount] = {0, 6, 0};
  for (uint32_t i = 0; i < kStepCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    ASSERT_TRUE(WaitForStep(shown[i]));
    EXPECT_FALSE(continueShown()) << "Continue carried over from the previous item";
    if (answers[i] == 0) {
      const ShowingWatch watch(Slot(0));
      ASSERT_TRUE(PumpUntil([&] { return watch.Shown(); }, 3000));
      EXPECT_TRUE(continueShown());
      EXPECT_GE(watch.Tick() - shown[i].After + kTickSlack, 400u) << "Continue shown before its delay";
      clicked[i] = AnswerStep(0, 50);
    } else {
      clicked[i] = AnswerStep(answers[i], 100);
    }
    EXPECT_FALSE(continueShown()) << "Continue left shown in the blank";
  }
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  for (uint32_t i = 0; i < kStepCount; ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    EXPECT_EQ(Answer(i), answers[i]);
    ExpectResponseTime(Time(i), shown[i], clicked[i]);
  }
  ExpectGuardsIntact();
}

}  // namespace
