// The text-entry screen on real Win32, with real typing.
#include <cstring>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "screen_checks.h"
#include "screens/screens.h"
#include "engine/display.h"

namespace {

// Joins the screen's NUL-separated texts, one per control slot: the Continue button, the question,
// and a single space for the field, which the layout test expects to find emptied.
#define QUESTION_TEXTS(question) "Continue\0" question "\0" " \0"

// Each buffer is MaxLength + 1 bytes, followed by a guard word.
constexpr TextEntryRecord Age = {{"Age", NEVER, QUESTION_TEXTS("Your age (years):\n")}, {5000}, {5200}, 128, ES_NUMBER};
// Unlike Age, Job has no edit style of its own, so the field takes letters as well as digits.
constexpr TextEntryRecord Job = {
    {"Job", NEVER, QUESTION_TEXTS("What is your current profession?\n")}, {5300}, {5500}, 128, 0};
// The buffer holds MaxLength + 1 bytes. For Initials that is 5600 to 5606, so the guard word sits
// at 5607 to 5610, clear of the time word at 5620.
constexpr TextEntryRecord Initials = {{"Initials", NEVER, QUESTION_TEXTS("Your initials:\n")}, {5600}, {5620}, 6, 0};

class TextEntryTest : public KindTest {
 protected:
  // Continue is slot 0. The cases below expect it hidden until the field first gets text.
  bool ContinueShown() const { return IsWindowVisible(Slot(0)) != FALSE; }
  // Slot 2 is the edit field. Its text is read back through Inspect, not from the results buffer.
  std::string FieldText() const { return Inspect(Slot(2)).Text; }

  // Fills the buffer with '#' so that a missing NUL shows, and guards its end.
  static void PrepareBuffer(const TextEntryRecord& record) {
    // MaxLength + 1 bytes cover the longest answer and its NUL. For Initials, 7 bytes are filled
    // and the guard goes at offset 7.
    std::memset(State.Results.Text(record.AnswerSlot.Offset), '#', record.MaxLength + 1);
    State.Results.SetWord(record.AnswerSlot.Offset + record.MaxLength + 1, kGuardWord);
  }

  // "\b" in `keys` is a Backspace.
  static void Type(const std::string& keys) {
    // Each character is sent on its own, so a '\b' becomes a Backspace key press and not a typed
    // character.
    for (char key : keys) {
      if (key == '\b') {
        PressKey(VK_BACK);
      } else {
        TypeText(std::string(1, key));
      }
    }
  }
};

// Each case gets a fresh harness from SetUp, is measured, and is then skipped so that the screen
// ends before the next case starts.
TEST_F(TextEntryTest, LayoutFollowsTheMeasuredFonts) {
  struct Case {
    const TextEntryRecord* Record;
    const char* Question;
  };
  for (const Case c : {Case{&Age, "Your age (years):\n"}, Case{&Job, "What is your current profession?\n"}}) {
    SCOPED_TRACE(c.Question);
    SetUp();
    Begin(TextEntryScreen, c.Record);
    const Box& stage = State.Stage;
    SelectFont(FONT_14PT);
    const TextMetricsPair m14 = LineMetrics();
    // A field is one 14pt line high, plus the CyBorder2 and CyEdge2 taken from the harness
    // metrics.
    const int32_t fieldHeight = m14.LineHeight + State.Metrics.CyBorder2 + State.Metrics.CyEdge2;
    // The question takes two lines at the Stage's top, and the field starts right below them.
    const ExpectedControl expected[] = {
        {0, "Button", "Continue", 0x40000000, WS_EX_NOPARENTNOTIFY, 0, FONT_14PT,
         ContinueButtonBox(stage, TextExtent("Continue").cx, m14.AveCharWidth, m14.LineHeight)},
        {1, "Static", c.Question, 0x50000000, WS_EX_NOPARENTNOTIFY, 0, FONT_14PT,
         {stage.X, stage.Y, stage.Width, 2 * m14.LineHeight}},
        // Emptied before it was drawn; one line high across the Stage.
        {2, "Edit", "", 0x50000080 | c.Record->EditStyle, WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY, 1, FONT_14PT,
         {stage.X, stage.Y + 2 * m14.LineHeight, stage.Width, fieldHeight}},
    };
    for (const ExpectedControl& e : expected) ExpectControl(Slot(e.Slot), e);
    // Three texts give exactly three controls, so no fourth slot may be filled.
    EXPECT_EQ(Slot(3), nullptr) << "more controls than texts";
    // The limit equals MaxLength, which leaves the buffer's last byte for the NUL.
    EXPECT_EQ(SendMessageA(Slot(2), EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(c.Record->MaxLength));
    EXPECT_EQ(GetFocus(), Slot(2)) << "typing would not reach the field";
    EXPECT_FALSE(ContinueShown()) << "emptying the field revealed Continue";
    // Skipping ends the screen, so the following SetUp starts without a screen still open.
    SkipAndWait();
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  }
}

// Continue appears once the field has shown any text and stays visible after Backspace empties it.
// "ab\b\b" therefore ends with Continue shown, while refused letters alone ("ab" in Age) never
// show it.
TEST_F(TextEntryTest, StoresTheFieldsTextOnContinueAndOnASkip) {
  struct Case {
    const char* Name;
    const TextEntryRecord* Record;
    const char* Keys;
    const char* Shown;  // the field's text after typing, and the text stored
    bool ContinueShown;
    bool Skip;
  };
  const Case cases[] = {
      {"a digit in the age field", &Age, "2", "2", true, false},
      {"letters refused in the age field", &Age, "x4y", "4", true, false},
      {"letters alone change nothing in the age field", &Age, "ab", "", false, true},
      {"the field takes MaxLength characters and no more", &Initials, "abcdefgh", "abcdef", true, false},
      {"a text typed and deleted again", &Job, "ab\b\b", "", true, false},
      {"a skip keeps what was typed", &Job, "Teacher", "Teacher", true, true},
      {"a skip before anything was typed", &Job, "", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    PrepareBuffer(*c.Record);
    const ClockStart start = Begin(TextEntryScreen, c.Record);
    Type(c.Keys);
    // First this waits for the expected text, then it waits until all input is handled. That way a
    // late key cannot change the text after the match.
    EXPECT_TRUE(PumpUntil([&] { return FieldText() == c.Shown; }, 3000)) << "the field shows " << FieldText();
    ASSERT_TRUE(PumpUntilInputHandled());  // every typed key has arrived
    EXPECT_EQ(FieldText(), c.Shown);
    EXPECT_EQ(ContinueShown(), c.ContinueShown);

    // A skip and a click on Continue must both store the field's text and a response time.
    ClickTicks ended{};
    if (c.Skip) {
      ended = SkipAndWait();
    } else {
      // The click counts as done only once the screen is no longer shown.
      ended = ClickAndWait(Slot(0), 50, [this] { return !StillShown(); });
    }
    const uint32_t buffer = c.Record->AnswerSlot.Offset;
    // The '#' fill from PrepareBuffer makes a missing NUL visible. With "x4y", only "4" may be
    // stored.
    EXPECT_STREQ(State.Results.Text(buffer), c.Shown) << "stored without its NUL or not at all";
    // "abcdefgh" in Initials stores "abcdef" and its NUL in 7 bytes. The guard at offset 7 must
    // survive.
    EXPECT_EQ(Word(buffer + c.Record->MaxLength + 1), kGuardWord) << "written past the buffer";
    // The time word must fit between the screen's start and the moment the click or skip ended it.
    ExpectResponseTime(Word(c.Record->TimeSlot.Offset), start, ended);
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  }
}

}  // namespace
