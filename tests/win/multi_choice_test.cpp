// The multiple-choice screen on real Win32, with real clicks on its boxes.
#include <vector>

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Eight answer words (how it ended, then the seven boxes) and a guard word.
constexpr uint32_t kBoxCount = 7;
// The time word at 4036 lies past the eight answer words and the guard word.
constexpr uint32_t kAnswers = 4000, kTime = 4036;

#define WEEKDAY_TEXTS                                                                                      \
  "Fortsett\0" "Velg alle ukedagene: \n\0" "Mandag\0" "Tirsdag\0" "Onsdag\0" "Torsdag\0" "Fredag\0" "L\xF8rdag\0" \
  "S\xF8ndag\0"
// The two records differ only in the delay. With NEVER, Continue stays hidden until a box is
// clicked; with 300, it also appears after the delay.
constexpr MultiChoiceRecord Weekdays = {{"Weekdays", NEVER, WEEKDAY_TEXTS}, {kAnswers}, {kTime}};
constexpr MultiChoiceRecord WeekdaysContinueLater = {{"Weekdays", 300, WEEKDAY_TEXTS}, {kAnswers}, {kTime}};
constexpr const char* kDays[kBoxCount] = {"Mandag", "Tirsdag", "Onsdag", "Torsdag", "Fredag", "L\xF8rdag", "S\xF8ndag"};

class MultiChoiceTest : public KindTest {
 protected:
  void SetUp() override {
    KindTest::SetUp();
    // The guard goes in the word right after the eight answer words, so any write past them shows
    // up.
    State.Results.SetElement({kAnswers}, kBoxCount + 1, kGuardWord);
  }

  // Box k, for k from 1 to 7, is in slot 1 + k, after Continue in slot 0 and the question in slot
  // 1.
  HWND CheckBox(uint32_t k) const { return Slot(1 + static_cast<int>(k)); }
  bool Ticked(uint32_t k) const { return SendMessageA(CheckBox(k), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool ContinueShown() const { return IsWindowVisible(Slot(0)) != FALSE; }
};

TEST_F(MultiChoiceTest, LayoutFollowsTheMeasuredFonts) {
  Begin(MultiChoiceScreen, &Weekdays);
  const Box& stage = State.Stage;
  SelectFont(FONT_14PT);
  const TextMetricsPair m14 = LineMetrics();
  const int32_t margin = OptionMargin(State.Metrics.CheckWidth, State.Metrics.CxBorder2, m14.AveCharWidth);
  const int32_t gap = m14.LineHeight / 2;
  constexpr DWORD kNoNotify = WS_EX_NOPARENTNOTIFY;

  std::vector<ExpectedControl> expected = {
      {0, "Button", "Fortsett", 0x40000000, kNoNotify, 0, FONT_14PT,
       ContinueButtonBox(stage, TextExtent("Fortsett").cx, m14.AveCharWidth, m14.LineHeight)},
      {1, "Static", "Velg alle ukedagene: \n", 0x50000000, kNoNotify, 0, FONT_14PT,
       {stage.X, stage.Y, stage.Width, 2 * m14.LineHeight}},
  };
  // One-line boxes, half a line apart, the first half a line below the question.
  int32_t y = stage.Y + 2 * m14.LineHeight;
  // Each box starts half a line below the previous one and is one line plus 5 pixels high. For
  // example, with a 20-pixel line the first box starts at stage.Y + 40 + 10 and is 25 high. Its
  // width is its label's extent plus the option margin.
  for (uint32_t k = 1; k <= kBoxCount; ++k) {
    y += gap;
    const Box box{stage.X, y, TextExtent(kDays[k - 1]).cx + margin, m14.LineHeight + 5};
    expected.push_back({1 + static_cast<int>(k), "Button", kDays[k - 1], 0x50002C03, kNoNotify, k, FONT_14PT, box});
    y += box.Height;
  }
  for (const ExpectedControl& e : expected) ExpectControl(Slot(e.Slot), e);
  // A slot after the last box would mean more controls than the record has texts.
  EXPECT_EQ(Slot(2 + kBoxCount), nullptr) << "more controls than texts";
}

TEST_F(MultiChoiceTest, StoresHowItEndedAndEveryBoxState) {
  struct Case {
    const char* Name;
    const MultiChoiceRecord* Record;
    std::vector<uint32_t> Clicks;
    bool Skip;
    uint32_t Expected[1 + kBoxCount];
  };
  // Expected[0] is how the screen ended: 0 after Continue, SKIPPED_ANSWER after a skip. The rest
  // are the final box states, so the clicks 3, 6, 3 leave only box 6 ticked.
  const Case cases[] = {
      {"boxes 2 and 4, then Continue", &Weekdays, {2, 4}, false, {0, 0, 1, 0, 1, 0, 0, 0}},
      {"box 3 ticked and unticked again", &Weekdays, {3, 6, 3}, false, {0, 0, 0, 0, 0, 0, 1, 0}},
      {"a skip after ticking 1 and 7", &Weekdays, {1, 7}, true, {SKIPPED_ANSWER, 1, 0, 0, 0, 0, 0, 1}},
      {"a skip before any click", &Weekdays, {}, true, {SKIPPED_ANSWER, 0, 0, 0, 0, 0, 0, 0}},
      {"nothing ticked, Continue after the delay", &WeekdaysContinueLater, {}, false, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture setup runs again for each case, so each case starts with a freshly written guard
    // word.
    SetUp();
    const ClockStart start = Begin(MultiChoiceScreen, c.Record);
    EXPECT_FALSE(ContinueShown());
    bool ticked[1 + kBoxCount] = {};
    for (uint32_t k : c.Clicks) {
      ticked[k] = !ticked[k];
      // `ticked` mirrors the state each click should leave. The click is held for 60 and the wait
      // lasts until the box's check state matches.
      ClickAndWait(CheckBox(k), 60, [&] { return Ticked(k) == ticked[k]; });
      EXPECT_TRUE(ContinueShown()) << "a click on box " << k << " did not show Continue";
      // After a box click, the focus must be back on the main window.
      EXPECT_EQ(GetFocus(), State.MainWindow) << "box " << k << " kept the focus";
      EXPECT_TRUE(StillShown()) << "a box click ended the screen";
    }
    // Only the case with no clicks and no skip waits for Continue on its own. The tick at which it
    // showed, plus kTickSlack, must be at least the record's delay after the start.
    if (c.Clicks.empty() && !c.Skip) {
      const ShowingWatch watch(Slot(0));
      ASSERT_TRUE(PumpUntil([&] { return watch.Shown(); }, 3000));
      EXPECT_TRUE(ContinueShown());
      EXPECT_GE(watch.Tick() - start.After + kTickSlack, c.Record->Delay) << "Continue shown before its delay";
    }
    ClickTicks ended{};
    if (c.Skip) {
      ended = SkipAndWait();
    } else {
      // The click ticks of the ending click are kept to bracket the stored response time.
      ended = ClickAndWait(Slot(0), 50, [this] { return !StillShown(); });
    }
    for (uint32_t k = 0; k <= kBoxCount; ++k) {
      EXPECT_EQ(State.Results.Element({kAnswers}, k), c.Expected[k]) << "answer word " << k;
    }
    EXPECT_EQ(State.Results.Element({kAnswers}, kBoxCount + 1), kGuardWord) << "written past the answers";
    ExpectResponseTime(Word(kTime), start, ended);
    // Each case waits for the screen to end before the next case begins.
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  }
}

}  // namespace
