// What every screen with a Continue button does alike, one table of screen
// kinds per behaviour: Continue after its delay, the operator's skip, plain
// and Alt clicks that do nothing.
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"

namespace {

constexpr AnswerRecord Message = {{"Message", 400, "Go on\0" "A message of one line.\0"}, {300}, {304}};
constexpr AnswerRecord Question = {
    {"Question", 300, "Continue\0" "Which one?\n\0" "first\0" "second option\0"}, {400}, {404}};
constexpr AnswerRecord Heading = {{"Title", 300, "Continue\0" "Part 1\0"}, {500}, {504}};
constexpr AnswerRecord MessageWithoutContinue = {{"Message", NEVER, "Continue\0" "Text\0"}, {600}, {604}};

struct KindCase {
  const char* Name;
  ScreenKind Kind;
  const AnswerRecord* Record;
};

uint32_t AnswerOffset(const KindCase& c) { return c.Record->AnswerSlot.Offset; }
uint32_t TimeOffset(const KindCase& c) { return c.Record->TimeSlot.Offset; }

// Test names after the screen kind.
template <class Case>
std::string KindName(const testing::TestParamInfo<Case>& info) {
  return info.param.Kind.Name;
}

// Continue appears after the screen's delay, never with the screen, and a
// click on it ends the screen with the answer 0; the main window then stays
// empty for the sequencer's 500 ms gap.
struct ContinueCase {
  KindCase Kind;
  DWORD Hold;        // from Continue's appearance to the click
  uint32_t MinTime;  // the least stored time
};
void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.Kind.Name; }

class ContinueAfterItsDelay : public KindTest, public testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueAfterItsDelay, AndAClickStoresZero) {
  const ContinueCase& c = GetParam();
  const ClockStart start = Begin(c.Kind.Kind, c.Kind.Record);
  // The reveal timer cannot fire before this thread pumps again.
  EXPECT_FALSE(IsWindowVisible(Slot(0))) << "shown with the screen";
  const ShowingWatch continueShown(Slot(0));
  ClickExpectingNothing(Slot(1));  // a click on the text does nothing
  ASSERT_TRUE(PumpUntil([&] { return continueShown.Shown(); }, 2000)) << "Continue never shown";
  EXPECT_TRUE(IsWindowVisible(Slot(0)));
  // Judged by the tick of the showing itself: a slow machine cannot hide an
  // early Continue.
  EXPECT_GE(continueShown.Tick() - start.After + kTickSlack, c.Kind.Record->Delay) << "shown before its delay";

  const ClickTicks clicked = ClickAndWait(Slot(0), c.Hold, [this] { return !StillShown(); });
  EXPECT_EQ(Word(AnswerOffset(c.Kind)), 0u);
  EXPECT_GE(Word(TimeOffset(c.Kind)), c.MinTime);
  ExpectResponseTime(Word(TimeOffset(c.Kind)), start, clicked);

  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
  EXPECT_GE(StopTick() - clicked.Handled, 450u) << "the gap was cut short";
}

const ContinueCase kContinueCases[] = {
    {{"Message", MessageScreen, &Message}, 300, 650},
    {{"Title", TitleScreen, &Heading}, 0, 280},
    {{"SingleChoice", SingleChoiceScreen, &Question}, 0, 280},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ContinueAfterItsDelay, testing::ValuesIn(kContinueCases), KindName<ContinueCase>);

// Ctrl+click skips the screen with the answer 999 and adds the time until
// the skip to the time stored before (a screen shown a second time adds its
// new duration).
struct SkipCase {
  KindCase Kind;
  uint32_t EarlierTime;
  DWORD Hold;        // from the display to the skip
  uint32_t MinTime;  // the least time this showing adds
  bool OnText;       // Ctrl+click on the text, which lets clicks through, or on the Stage
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.Kind.Name; }

class CtrlClickSkips : public KindTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(CtrlClickSkips, WithTheTimeUntilTheSkip) {
  const SkipCase& c = GetParam();
  State.Results.SetWord(TimeOffset(c.Kind), c.EarlierTime);
  const ClockStart start = Begin(c.Kind.Kind, c.Kind.Record);
  Pump(c.Hold);
  const POINT at = c.OnText ? CentreOf(Slot(1)) : POINT{State.Stage.X + 400, State.Stage.Y + 500};
  MoveMouseTo(at);
  const DWORD sent = GetTickCount();
  ClickScreen(at, /*ctrl=*/true);
  ASSERT_TRUE(PumpUntil([this] { return !StillShown(); }, 2000)) << "not skipped";
  const ClickTicks skipped{sent, GetTickCount()};
  EXPECT_EQ(Word(AnswerOffset(c.Kind)), SKIPPED_ANSWER);
  const uint32_t added = Word(TimeOffset(c.Kind)) - c.EarlierTime;
  EXPECT_GE(added, c.MinTime);
  ExpectResponseTime(added, start, skipped);
  // The reveal timer died with the button: nothing is left to fire.
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

const SkipCase kSkipCases[] = {
    {{"Message", MessageScreen, &Message}, 0, 150, 120, false},
    {{"Title", TitleScreen, &Heading}, 0, 150, 120, true},
    {{"SingleChoice", SingleChoiceScreen, &Question}, 5000, 120, 100, true},
};
INSTANTIATE_TEST_SUITE_P(Kinds, CtrlClickSkips, testing::ValuesIn(kSkipCases), KindName<SkipCase>);

// Only Ctrl+click skips: a plain click and an Alt+click on the background
// leave the screen as it was.
struct BackgroundCase {
  KindCase Kind;
  POINT (*Background)();  // client coordinates
};
void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.Kind.Name; }

POINT StageCentre() { return {State.Stage.X + State.Stage.Width / 2, State.Stage.Y + State.Stage.Height / 2}; }
// Right of the options, halfway down the Stage.
POINT StageRightEdge() { return {State.Stage.X + State.Stage.Width - 20, State.Stage.Y + State.Stage.Height / 2}; }

class PlainAndAltClicks : public KindTest, public testing::WithParamInterface<BackgroundCase> {};

TEST_P(PlainAndAltClicks, DoNothing) {
  const BackgroundCase& c = GetParam();
  StartScreen(c.Kind.Kind, c.Kind.Record);
  POINT screen = c.Background();
  ClientToScreen(State.MainWindow, &screen);
  ExpectNothingHappens([screen] {
    ClickScreen(screen);
    ClickScreen(screen, /*ctrl=*/false, /*alt=*/true);
  });
  EXPECT_FALSE(ScreenEnded());
  EXPECT_NE(State.ControlSlots[0].Text, nullptr) << "the screen ended without an answer";
  EXPECT_EQ(Word(AnswerOffset(c.Kind)), 0u);
}

const BackgroundCase kBackgroundCases[] = {
    {{"Message", MessageScreen, &MessageWithoutContinue}, StageCentre},
    {{"SingleChoice", SingleChoiceScreen, &Question}, StageRightEdge},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PlainAndAltClicks, testing::ValuesIn(kBackgroundCases), KindName<BackgroundCase>);

}  // namespace
