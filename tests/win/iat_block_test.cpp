// An IAT block on real Win32, answered with real key presses; the red X is
// checked by reading the pixels a participant would see.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "engine/sequencer.h"
#include "harness.h"
#include "iat/iat_block.h"
#include "engine/display.h"
#include "winapi/gdi.h"

namespace {

// Words starting with D belong on D and words starting with K on K, which is
// what the quarters of these lists say: quarters 1 and 3 are answered with D.
const char* const EightWords[] = {"Dart", "Dune", "Kelp", "Knot", "Disc", "Dome", "Kiln", "Kite", nullptr};
// With four words each quarter holds one word, so the right keys run D, K, D, K; indices 0 and 1
// form the first half and 2 and 3 the second, which AWholeBlockFillsAllSevenArrays relies on when
// it checks that halves alternate.
const char* const FourWords[] = {"Dart", "Kelp", "Disc", "Kite", nullptr};

// Six strings separated by embedded nulls, one per control slot in order: the two headers, the two
// labels, then single spaces for the word line and for the error mark, as the expected controls of
// the first test show.
constexpr TextList kTexts = "Press \"D\" if:\n\0" "Press \"K\" if:\n\0" "DARTS\nor\nDOMES\0" "KITES\0" " \0" " \0";
// The box is expected to hold exactly one non-empty static text, and it must equal this string
// whole.
constexpr const char* kInstruction =
    "Read the labels.\n\nKeep your index fingers on the keys \"D\" and \"K\", so that you can respond quickly.\n\n"
    "Errors (red \"X\") must be corrected. Go as fast as you can, do not worry if you make a few mistakes.\n\n"
    "Start by pressing the spacebar.";

// Each array holds n + 1 words of 4 bytes, so MakeBlock lays them out at kArrays plus multiples of
// 4 * (n + 1).
constexpr uint32_t kArrays = 292;  // the seven arrays lie back to back from here

constexpr IatBlockRecord MakeBlock(const char* const* stimuli, uint32_t n, uint32_t delay) {
  // The extra word per array is entry n, where TrialOrder keeps its end marker; for n = 8 this
  // gives 36 bytes and the arrays start at 292, 328, 364, 400, 436, 472 and 508.
  const uint32_t bytes = 4 * (n + 1);
  return {{"Test block", delay, kTexts}, stimuli,  {kArrays},
          {kArrays + bytes},                    {kArrays + 2 * bytes}, {kArrays + 3 * bytes},
          {kArrays + 4 * bytes},                {kArrays + 5 * bytes}, {kArrays + 6 * bytes}};
}

// A 300 ms delay before the first word; SlowStartBlock's 700 ms leaves time to type keys and
// inspect the layout before a word appears.
const IatBlockRecord EightBlock = MakeBlock(EightWords, 8, 300);
const IatBlockRecord FourBlock = MakeBlock(FourWords, 4, 300);
const IatBlockRecord SlowStartBlock = MakeBlock(EightWords, 8, 700);

// As many stimuli as ItemTable holds with the null behind them (an odd count).
constexpr uint32_t kLimit = kItemTableCount - 1;
// One slot longer than the list so the entry behind the last word stays null, as a
// zero-initialized global, and ends the list.
const char* LimitWords[kLimit + 1];
const IatBlockRecord LimitBlock = [] {
  // The first kLimit / 2 entries are "Dart" and the rest "Kite"; with an odd count the Kite half
  // is one longer, e.g. 9 entries give 4 Dart and 5 Kite.
  for (uint32_t i = 0; i < kLimit; ++i) LimitWords[i] = i < kLimit / 2 ? "Dart" : "Kite";
  return MakeBlock(LimitWords, kLimit, 300);
}();

// Only exactly pure red counts, so blended edge pixels of the X are never counted and a mark is
// judged by how many pure-red pixels remain.
constexpr COLORREF kRed = RGB(255, 0, 0);
// Added on one side of each bound so that comparisons between GetTickCount readings and stored
// ticks still pass when the two differ by a few milliseconds.
constexpr DWORD kSlack = 20;  // tick readings of two clocks may differ a little

// What the instruction box showed while it was open.
struct InstructionSighting {
  // Set only once the box was found visible; StartBlock asserts it.
  bool Seen;
  std::string Caption;
  std::vector<std::string> Texts;
  bool TopMost;
  HWND Owner;
  // Taken before the skip is tried, so it shows that the block's controls were already built while
  // the box stood in front.
  bool ControlsShown;
  bool BlockProcInstalled;
  // The same check as ControlsShown, repeated after WM_SKIPSCREEN was sent while the box was open.
  bool SurvivedSkip;
  // The tick just before the spacebar that closes the box; the block's delay is measured from
  // here.
  DWORD ClosedTick;
};
// Global because the timer callback has no other way to pass what it saw; StartBlock resets it
// before each start.
InstructionSighting box;

// Skips children that are not Static or have no text, so only the visible instruction text lands
// in box.Texts; returning TRUE walks every child.
BOOL CALLBACK CollectStaticText(HWND child, LPARAM) {
  char name[32] = {};
  char text[1024] = {};
  GetClassNameA(child, name, sizeof name);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(name, "Static") == 0 && text[0] != '\0') box.Texts.emplace_back(text);
  return TRUE;
}

bool AllSixControlsShown() {
  // Slots 0 to 5 must all be visible and slot 6 empty, so exactly six controls exist.
  for (int k = 0; k < 6; ++k)
    if (!IsWindowVisible(State.ControlSlots[k].Window)) return false;
  return State.ControlSlots[6].Window == nullptr;
}

// Runs inside the box's own message loop: looks at the box, tries a skip,
// then closes it with the spacebar as the participant would.
void CALLBACK AnswerInstructionBox(HWND, UINT, UINT_PTR id, DWORD) {
  // Found by the dialog class and its caption; until it is visible the callback returns and the
  // timer fires again 20 ms later.
  const HWND dialog = FindWindowA("#32770", "Instruction");
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  // Killed first so the box is looked at and answered once, however often its loop would otherwise
  // dispatch the timer.
  KillTimer(nullptr, id);
  box.Seen = true;
  char caption[64] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  box.Caption = caption;
  EnumChildWindows(dialog, CollectStaticText, 0);
  box.TopMost = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  box.Owner = GetWindow(dialog, GW_OWNER);
  box.ControlsShown = AllSixControlsShown();
  box.BlockProcInstalled =
      GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(IatWindowProc);
  // Sent directly, not posted, so the skip is handled before the next line checks whether the
  // controls survived it.
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  box.SurvivedSkip = AllSixControlsShown();
  box.ClosedTick = GetTickCount();
  // Only injects the key; the box's own loop takes it and closes the box, so nothing here pumps.
  PressKey(VK_SPACE);
}

// A window's area of the screen, as a person sees it, row by row.
std::vector<COLORREF> ScreenPixels(HWND window) {
  // The window's rectangle in screen coordinates, so the copy shows what lies on top there, not
  // what the window itself painted.
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  const winapi::WindowDC screen(nullptr);
  const winapi::MemoryDC memory(screen.Get());
  BITMAPINFO info{};
  // A negative height makes the DIB top-down, so row y of the capture is row y of the screen area.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const winapi::GdiObject dib(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const winapi::Selection selected(memory.Get(), dib.Get());
  // Copies from the screen DC at the window's origin into the memory DC holding the DIB; reading
  // pixels back from the memory DC then reflects the screen at that moment.
  BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), r.left, r.top, SRCCOPY);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory.Get(), x, y));
  return pixels;
}

// Pixels of a colour in a window's area of the screen.
template <class Match>
int CountScreenPixels(HWND window, Match match) {
  int count = 0;
  // A fresh capture on every call, so PumpUntil conditions built on it see the screen as it is
  // now.
  for (const COLORREF pixel : ScreenPixels(window))
    if (match(pixel)) ++count;
  return count;
}

int RedPixels(HWND window) {
  return CountScreenPixels(window, [](COLORREF c) { return c == kRed; });
}
int DarkPixels(HWND window) {
  // Dark means all three channels below 64, which stands for painted text on a light background.
  return CountScreenPixels(window, [](COLORREF c) {
    return GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
  });
}

// Words starting with 'D' are answered with 'd' and all others with 'k'; the lists hold only D and
// K words.
char RightKeyFor(const std::string& word) { return word[0] == 'D' ? 'd' : 'k'; }
char WrongKeyFor(const std::string& word) { return word[0] == 'D' ? 'k' : 'd'; }
// Both cases map to the same code, which is why UpperAndLowerCaseCount expects 'D' and 'd' to
// store the same key; any character other than d maps to KEY_K.
uint32_t KeyCode(char key) { return std::tolower(key) == 'd' ? KEY_D : KEY_K; }

class IatBlockTest : public ScreenTest {
 protected:
  // Starts the block; a timer answers the instruction box.
  void StartBlock(const IatBlockRecord& record) {
    // NextWord reads the onset and stimulus list through this pointer, so it must point at the
    // record that was started.
    block = &record;
    box = {};
    // A thread timer with no window is dispatched by any message loop of this thread, including
    // the instruction box's modal loop that runs while StartScreen pumps.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, AnswerInstructionBox);
    StartScreen(IatBlockScreen, &record);
    // Killed here too in case the callback never found the box and so never killed it itself.
    KillTimer(nullptr, timer);
    ASSERT_TRUE(box.Seen) << "no instruction box";
  }

  // Element i of one of the block's result arrays in the shared record.
  uint32_t Get(ResultSlot array, uint32_t i) const { return State.Results.Element(array, i); }
  std::string StimulusText() const {
    char text[64] = {};
    GetWindowTextA(Slot(IAT_STIMULUS), text, sizeof text);
    return text;
  }

  // Waits for the next word and for the tick after its onset; returns its
  // place in the stimulus list. A key in the very millisecond of the onset
  // has latency 0, which the record cannot tell from no key at all (and
  // 'd' is key 0): the record would not change.
  uint32_t NextWord() {
    // Both conditions are needed: keys are accepted only while a word is up, and the text is empty
    // during the gap.
    EXPECT_TRUE(PumpUntil([this] { return IatBlock.AcceptingKeys == 1 && !StimulusText().empty(); }, 3000))
        << "no word shown";
    // TrialOrder[ItemIndex] names the stimulus of the current trial; its onset is stored at that
    // stimulus's index, not at the trial's.
    const uint32_t onset = Get(block->OnsetTick, Get(block->TrialOrder, State.ItemIndex));
    // Waits until the tick counter moves past the onset, so a key sent after this gets a latency
    // of at least 1.
    EXPECT_TRUE(PumpUntil([onset] { return GetTickCount() != onset; }, 1000));
    const std::string word = StimulusText();
    // Matches the shown text against the list and returns the first equal entry; with repeated
    // words, as in LimitWords, any "Dart" maps to index 0.
    for (uint32_t s = 0; block->StimulusList[s] != nullptr; ++s)
      if (word == block->StimulusList[s]) return s;
    ADD_FAILURE() << "unknown word \"" << word << "\"";
    return 0;
  }

  // Types one character and pumps until the sentinel after it arrives, so the
  // key has been handled however slow the machine: it must have stored
  // something by then.
  void TypeAndWait(char key) {
    // The whole record is copied so that any stored byte, in any array, proves the key was taken.
    std::memcpy(before, State.Results.Bytes, sizeof before);
    TypeText(std::string(1, key));
    // The sentinel comes after the typed key, so once it is seen the key has been dispatched
    // however slow the machine.
    ASSERT_TRUE(PumpUntilInputHandled());
    ASSERT_TRUE(std::memcmp(before, State.Results.Bytes, sizeof before) != 0) << "the key '" << key << "' was not taken";
  }

  bool RecordUnchangedSince(const unsigned char* snapshot) const {
    // Compares the full record size, as large as the fixture's before buffer.
    return std::memcmp(snapshot, State.Results.Bytes, sizeof before) == 0;
  }

  // More than 30 pure-red pixels count as the X drawn; MarkGone requires none at all. Each waits
  // up to 1.5 s for the screen to catch up.
  bool MarkShown() { return PumpUntil([this] { return RedPixels(Slot(IAT_ERROR_MARK)) > 30; }, 1500); }
  bool MarkGone() { return PumpUntil([this] { return RedPixels(Slot(IAT_ERROR_MARK)) == 0; }, 1500); }

  const IatBlockRecord* block = nullptr;
  // Sized to the whole record so a memcmp against State.Results covers every array and the header.
  unsigned char before[sizeof(ResultsRecord)];
};

TEST_F(IatBlockTest, InstructionBoxOverTheLabelsThenTheLayout) {
  // The 700 ms delay keeps the word line on its blank text while the six controls are inspected
  // below.
  StartBlock(SlowStartBlock);
  EXPECT_EQ(box.Caption, "Instruction");
  EXPECT_EQ(box.Texts, std::vector<std::string>{kInstruction});
  EXPECT_TRUE(box.TopMost) << "system modal";
  EXPECT_EQ(box.Owner, State.MainWindow);
  EXPECT_TRUE(box.ControlsShown) << "headers and labels stand behind the box";
  EXPECT_FALSE(box.BlockProcInstalled) << "the block takes no messages while the box is open";
  EXPECT_TRUE(box.SurvivedSkip) << "a skip while the box is open does nothing";

  const Box& stage = State.Stage;
  // The stage splits into left and right halves: D's header and label on the left, K's on the
  // right.
  const int32_t half = stage.Width / 2;
  SelectFont(FONT_12PT);
  const int32_t headerLine = LineMetrics().LineHeight;
  SelectFont(FONT_16PT);
  const int32_t labelLine = LineMetrics().LineHeight;
  SelectFont(FONT_24PT);
  const int32_t wordLine = LineMetrics().LineHeight;
  SelectFont(FONT_48PT);
  const SIZE x = TextExtent("X");
  // The word line is centred vertically on the stage; for a stage 600 high with a 40-pixel line it
  // starts 280 below the stage's top.
  const int32_t wordTop = stage.Y + (stage.Height - wordLine) / 2;

  struct Expected {
    const char* Text;
    int Font;
    Box Rect;
  };
  // Headers take two 12-point lines, labels three 16-point lines below them, the word line spans
  // the stage, and the mark is exactly the 48-point extent of "X", centred just under the word
  // line.
  const Expected controls[6] = {
      {"Press \"D\" if:\n", FONT_12PT, {stage.X, stage.Y, half, 2 * headerLine}},
      {"Press \"K\" if:\n", FONT_12PT, {stage.X + half, stage.Y, half, 2 * headerLine}},
      {"DARTS\nor\nDOMES", FONT_16PT, {stage.X, stage.Y + 2 * headerLine, half, 3 * labelLine}},
      {"KITES", FONT_16PT, {stage.X + half, stage.Y + 2 * headerLine, half, 3 * labelLine}},
      {" ", FONT_24PT, {stage.X, wordTop, stage.Width, wordLine}},
      {" ", FONT_48PT, {stage.X + (stage.Width - x.cx) / 2, wordTop + wordLine, x.cx, x.cy}},
  };
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    const ControlInfo info = Inspect(Slot(k));
    EXPECT_EQ(info.ClassName, "Static");
    EXPECT_EQ(info.Text, controls[k].Text);
    EXPECT_EQ(info.Style, 0x50000001u);
    EXPECT_EQ(info.ExStyle & WS_EX_NOPARENTNOTIFY, static_cast<DWORD>(WS_EX_NOPARENTNOTIFY));
    EXPECT_EQ(info.Id, 0u);
    EXPECT_EQ(info.Font, State.FontTable[controls[k].Font]);
    // Inspect gives the rectangle in the main window's client coordinates; it is turned into
    // position and size to compare with Box.
    const Box rect{info.Rect.left, info.Rect.top, info.Rect.right - info.Rect.left, info.Rect.bottom - info.Rect.top};
    EXPECT_EQ(rect, controls[k].Rect) << rect.X << "," << rect.Y << " " << rect.Width << "x" << rect.Height;
  }
  // A seventh slot would mean a leftover control from another screen.
  EXPECT_EQ(Slot(6), nullptr);

  // The first word, painted on the screen in the stimulus control.
  const uint32_t s = NextWord();
  EXPECT_EQ(StimulusText(), EightWords[s]);
  // Over 20 dark pixels show the word was actually painted, not just set as text.
  EXPECT_GT(DarkPixels(Slot(IAT_STIMULUS)), 20);
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);
}

TEST_F(IatBlockTest, RightFirstResponse) {
  StartBlock(EightBlock);
  const uint32_t s = NextWord();
  const uint32_t onset = Get(EightBlock.OnsetTick, s);
  EXPECT_EQ(Get(EightBlock.TrialOrder, 0), s) << "the first trial shows TrialOrder[0]";
  // Trials alternate between the halves of the list, starting with the first, so trial 0 shows an
  // index below 4.
  EXPECT_LT(s, 4u) << "the first trial comes from the first half";
  // Lets time pass so the latency is well above the slack and clearly measured.
  Pump(120);
  const DWORD pressed = GetTickCount();
  TypeAndWait(RightKeyFor(EightWords[s]));
  const DWORD taken = GetTickCount();

  EXPECT_EQ(Get(EightBlock.FirstKey, s), KeyCode(RightKeyFor(EightWords[s])));
  EXPECT_EQ(Get(EightBlock.FirstCorrect, s), 1u);
  EXPECT_EQ(Get(EightBlock.CorrectionLatency, s), 0u);
  const uint32_t latency = Get(EightBlock.FirstLatency, s);
  // The stored latency must lie between press time and handling time, both relative to onset,
  // widened by kSlack: onset 1000, press 1125 and handling 1140 allow 105 to 160.
  EXPECT_GE(latency + kSlack, pressed - onset);
  EXPECT_LE(latency, taken - onset + kSlack);
  EXPECT_EQ(StimulusText(), "") << "a right key blanks the word";
  EXPECT_EQ(IatBlock.AcceptingKeys, 0u);
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);

  // The next word follows the 500 ms gap, from the second half.
  const uint32_t next = NextWord();
  // The second trial takes its word from the second half, indices 4 to 7.
  EXPECT_GE(next, 4u);
  EXPECT_EQ(Get(EightBlock.TrialOrder, 1), next);
  // The next onset comes at least kTrialGapMs after the answer, that is onset plus latency.
  EXPECT_GE(Get(EightBlock.OnsetTick, next) - (onset + latency) + kSlack, kTrialGapMs);
}

TEST_F(IatBlockTest, WrongFirstResponseTwoMoreWrongAndTheRightOne) {
  StartBlock(EightBlock);
  const uint32_t s = NextWord();
  const uint32_t onset = Get(EightBlock.OnsetTick, s);
  const char wrong = WrongKeyFor(EightWords[s]);
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0) << "no mark before an error";

  Pump(80);
  const DWORD firstPressed = GetTickCount();
  TypeAndWait(wrong);
  const uint32_t first = Get(EightBlock.FirstLatency, s);
  // A wrong first key still sets the first latency and key; only FirstCorrect stays 0.
  EXPECT_GE(first + kSlack, firstPressed - onset);
  EXPECT_EQ(Get(EightBlock.FirstKey, s), KeyCode(wrong));
  EXPECT_EQ(Get(EightBlock.FirstCorrect, s), 0u);
  EXPECT_EQ(Get(EightBlock.CorrectionLatency, s), 0u);
  EXPECT_TRUE(MarkShown()) << "a red X after the wrong key";
  // A wrong key leaves the word up and the trial open.
  EXPECT_EQ(StimulusText(), EightWords[s]) << "the word stays";

  uint32_t correction = 0;
  for (int more = 0; more < 2; ++more) {
    Pump(60);
    TypeAndWait(wrong);
    // Each further wrong key overwrites CorrectionLatency with a later time, so it must grow on
    // every press.
    EXPECT_GT(Get(EightBlock.CorrectionLatency, s), correction);
    correction = Get(EightBlock.CorrectionLatency, s);
    EXPECT_EQ(Get(EightBlock.FirstLatency, s), first) << "first-response entries stay";
    EXPECT_EQ(Get(EightBlock.FirstKey, s), KeyCode(wrong));
    EXPECT_EQ(Get(EightBlock.FirstCorrect, s), 0u);
    EXPECT_TRUE(MarkShown()) << "the X stays for wrong key " << more + 2;
    // Wrong keys never end a trial.
    EXPECT_EQ(State.ItemIndex, 0u);
  }

  Pump(60);
  const DWORD rightPressed = GetTickCount();
  TypeAndWait(RightKeyFor(EightWords[s]));
  const DWORD rightTaken = GetTickCount();
  const uint32_t last = Get(EightBlock.CorrectionLatency, s);
  EXPECT_GT(last, correction);
  // The right key after errors stores its latency as the correction latency, bracketed like the
  // first latency.
  EXPECT_GE(last + kSlack, rightPressed - onset);
  EXPECT_LE(last, rightTaken - onset + kSlack);
  EXPECT_EQ(Get(EightBlock.FirstLatency, s), first);
  EXPECT_EQ(Get(EightBlock.FirstKey, s), KeyCode(wrong));
  EXPECT_EQ(Get(EightBlock.FirstCorrect, s), 0u);
  EXPECT_TRUE(MarkGone()) << "the right key removes the X";
  // The X is drawn on the control's DC; its text stays a single space throughout.
  EXPECT_EQ(Inspect(Slot(IAT_ERROR_MARK)).Text, " ") << "the mark is never the control's text";
  EXPECT_EQ(StimulusText(), "");
  EXPECT_EQ(State.ItemIndex, 1u);
}

// The X as the block has always drawn it: once, on the control's own DC,
// over the control's plain painting.
void DrawXOnce(HWND control) {
  // The control's own DC, drawn once without a paint message, so only pixels on screen carry the
  // X.
  const winapi::WindowDC dc(control);
  RECT area{};
  GetClientRect(control, &area);
  SetTextColor(dc.Get(), kRed);
  SetBkMode(dc.Get(), TRANSPARENT);
  const winapi::Selection font(dc.Get(), State.FontTable[FONT_48PT]);
  // Centred horizontally on one line in the 48-point font with a transparent background, so the
  // control's plain paint shows around the letter.
  DrawTextA(dc.Get(), "X", 1, &area, DT_CENTER | DT_SINGLELINE);
}

void Repaint(HWND control, const RECT* part) {
  // Erases the background and paints at once, as a window moving off the control would.
  InvalidateRect(control, part, TRUE);
  UpdateWindow(control);
}

// Something else repainting the mark's control (a window passing over it, a
// notification) leaves the X exactly as it was until the right key.
TEST_F(IatBlockTest, TheXSurvivesRepaintsOfItsControlUntilTheRightKey) {
  StartBlock(EightBlock);
  const uint32_t s = NextWord();
  TypeAndWait(WrongKeyFor(EightWords[s]));
  ASSERT_TRUE(MarkShown());
  const HWND mark = Slot(IAT_ERROR_MARK);
  ASSERT_TRUE(PumpUntilScreenSettled());
  const std::vector<COLORREF> shown = ScreenPixels(mark);

  // The participant sees the very pixels of an X drawn over the plain control.
  IatBlock.ErrorMarkShown = 0;
  // With ErrorMarkShown cleared the repaint draws the plain control, onto which DrawXOnce then
  // puts one X; matching the earlier capture proves the block's X looks the same.
  Repaint(mark, nullptr);
  ASSERT_TRUE(MarkGone());
  DrawXOnce(mark);
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixels(mark) == shown; }, 1500)) << "the X looks different";
  // Restored so the repaints below must bring the X back by themselves.
  IatBlock.ErrorMarkShown = 1;

  RECT leftHalf{};
  GetClientRect(mark, &leftHalf);
  // The left half only, so a partial repaint that cuts the X is tried too.
  leftHalf.right /= 2;
  // Each repaint reaches the screen; the X must be there after it all the same.
  for (const RECT* part : {static_cast<const RECT*>(nullptr), static_cast<const RECT*>(&leftHalf)}) {
    Repaint(mark, part);
    ASSERT_TRUE(PumpUntilScreenSettled());
    EXPECT_TRUE(ScreenPixels(mark) == shown) << (part == nullptr ? "a whole" : "a partial") << " repaint changed the X";
  }
  EXPECT_GT(RedPixels(mark), 30);

  TypeAndWait(RightKeyFor(EightWords[s]));
  EXPECT_TRUE(MarkGone());
  Repaint(mark, nullptr);
  ASSERT_TRUE(PumpUntilScreenSettled());
  // After the right key a full repaint must not restore the mark.
  EXPECT_EQ(RedPixels(mark), 0) << "a repaint after the right key brought the X back";
}

TEST_F(IatBlockTest, KeysDuringTheDelayAndTheGapAreDropped) {
  StartBlock(SlowStartBlock);
  // Lowercase and Shift-held keys are typed while the block still waits its 700 ms before the
  // first word.
  TypeText("dkDK");  // during the 700 ms before the first word
  const uint32_t s = NextWord();
  // The onset lies at least Delay after the box closed, so early keys did not start the word
  // sooner.
  EXPECT_GE(Get(SlowStartBlock.OnsetTick, s) - box.ClosedTick + kSlack, SlowStartBlock.Delay)
      << "keys do not shorten the delay";
  // Up to and including entry 8, the extra entry behind the eight stimuli.
  for (uint32_t i = 0; i <= 8; ++i) {
    EXPECT_EQ(Get(SlowStartBlock.FirstLatency, i), 0u) << i;
    EXPECT_EQ(Get(SlowStartBlock.FirstKey, i), 0u) << i;
    EXPECT_EQ(Get(SlowStartBlock.CorrectionLatency, i), 0u) << i;
  }
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);

  Pump(30);
  TypeAndWait(RightKeyFor(EightWords[s]));
  // The tick of the answer, from which the gap before the next onset is measured.
  const uint32_t answered = Get(SlowStartBlock.OnsetTick, s) + Get(SlowStartBlock.FirstLatency, s);
  // Snapshot after the answer, so the gap keys must change nothing but the next onset.
  std::memcpy(before, State.Results.Bytes, sizeof before);
  TypeText("dkDK");  // during the 500 ms gap
  const uint32_t next = NextWord();
  EXPECT_EQ(Get(SlowStartBlock.CorrectionLatency, s), 0u) << "a gap key is no correction";
  EXPECT_EQ(Get(SlowStartBlock.FirstLatency, next), 0u) << "nor a response to the next word";
  EXPECT_EQ(Get(SlowStartBlock.FirstKey, next), 0u);
  // Unsigned subtraction keeps this correct even if the tick counter wrapped in between.
  EXPECT_GE(Get(SlowStartBlock.OnsetTick, next) - answered + kSlack, kTrialGapMs) << "nor does it shorten the gap";
  // Nothing but the new onset changed.
  std::memcpy(before + SlowStartBlock.OnsetTick.Offset + 4 * next,
              State.Results.Bytes + SlowStartBlock.OnsetTick.Offset + 4 * next, 4);
  // The new onset was copied into the snapshot, e.g. bytes Offset + 20 to + 23 for next = 5, so
  // only it may differ.
  EXPECT_TRUE(RecordUnchangedSince(before));
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);
}

TEST_F(IatBlockTest, UpperAndLowerCaseCount) {
  StartBlock(EightBlock);
  // Per trial: the keys typed, as 'r'ight or 'w'rong, upper case for Shift.
  const struct {
    const char* Keys;
    uint32_t FirstCorrect;
  } trials[] = {{"R", 1}, {"r", 1}, {"Wr", 0}, {"wR", 0}};
  for (uint32_t t = 0; t < 4; ++t) {
    // In the keys, r marks the right key and w a wrong one; upper case sends it with Shift.
    SCOPED_TRACE(std::string("trial ") + trials[t].Keys);
    const uint32_t s = NextWord();
    char firstKey = 0;
    for (const char* k = trials[t].Keys; *k != '\0'; ++k) {
      // The letter decides right or wrong for the word shown; Shift is added afterwards so both
      // cases go through the same mapping.
      char key = std::tolower(*k) == 'r' ? RightKeyFor(EightWords[s]) : WrongKeyFor(EightWords[s]);
      if (std::isupper(*k)) key = static_cast<char>(std::toupper(key));
      if (firstKey == 0) firstKey = key;
      Pump(30);
      TypeAndWait(key);
    }
    EXPECT_EQ(Get(EightBlock.FirstKey, s), KeyCode(firstKey));
    EXPECT_EQ(Get(EightBlock.FirstCorrect, s), trials[t].FirstCorrect);
    EXPECT_NE(Get(EightBlock.FirstLatency, s), 0u);
    // A correction latency exists exactly when the first key was wrong and a right key followed.
    EXPECT_EQ(Get(EightBlock.CorrectionLatency, s) != 0, trials[t].FirstCorrect == 0);
    EXPECT_EQ(State.ItemIndex, t + 1) << "the right key in either case ends the trial";
  }
}

TEST_F(IatBlockTest, OtherKeysChangeNothing) {
  StartBlock(EightBlock);
  const uint32_t s = NextWord();
  const uint32_t onset = Get(EightBlock.OnsetTick, s);
  std::memcpy(before, State.Results.Bytes, sizeof before);
  // Covers other letters, a digit, a space within text, a symbol and the Return, Escape and space
  // keys, none of which may touch the record, the screen or the sequence.
  ExpectNothingHappens([] {
    TypeText("xjl1 s$");
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    PressKey(VK_SPACE);
  });
  EXPECT_TRUE(RecordUnchangedSince(before));
  // The trial is still open and waiting for D or K.
  EXPECT_EQ(IatBlock.AcceptingKeys, 1u);
  EXPECT_EQ(State.ItemIndex, 0u);
  EXPECT_EQ(StimulusText(), EightWords[s]);
  EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);

  // The next D or K is still the first response.
  const DWORD pressed = GetTickCount();
  TypeAndWait(RightKeyFor(EightWords[s]));
  EXPECT_EQ(Get(EightBlock.FirstCorrect, s), 1u);
  // The latency runs from the word's onset, not from the ignored keys.
  EXPECT_GE(Get(EightBlock.FirstLatency, s) + kSlack, pressed - onset);
}

TEST_F(IatBlockTest, KeysStampedBeforeTheOnsetAreDropped) {
  StartBlock(EightBlock);
  const uint32_t s = NextWord();
  const uint32_t onset = Get(EightBlock.OnsetTick, s);
  const char right = RightKeyFor(EightWords[s]);
  const char wrong = WrongKeyFor(EightWords[s]);
  // A key whose message is stamped before the onset was pressed while the
  // word was being painted; a difference of 0 is taken but leaves the first
  // latency 0, so the next key counts as first again.
  const struct {
    // Message time relative to onset: negative values fall before the word was up.
    int32_t Offset;
    char Key;
    bool Dropped;
    uint32_t FirstKey, FirstCorrect;
    bool MarkShown, MovesOn;
  } presses[] = {
      {-1, wrong, true, 0, 0, false, false},
      {-4000, right, true, 0, 0, false, false},
      {0, wrong, false, KeyCode(wrong), 0, true, false},
      {25, right, false, KeyCode(right), 1, false, true},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE("message time onset " + std::to_string(press.Offset));
    std::memcpy(before, State.Results.Bytes, sizeof before);
    // HandleIatKey takes its time from LastMessage, so setting the stamp here controls the latency
    // exactly; the 0 and 25 rows expect the latency to equal the offset.
    State.LastMessage.time = onset + static_cast<uint32_t>(press.Offset);
    // Called directly, without real input, so the message time is the one set above.
    HandleIatKey(static_cast<WPARAM>(press.Key));
    if (press.Dropped) {
      EXPECT_TRUE(RecordUnchangedSince(before));
      EXPECT_EQ(IatBlock.AcceptingKeys, 1u);
      EXPECT_EQ(RedPixels(Slot(IAT_ERROR_MARK)), 0);
    } else {
      EXPECT_EQ(Get(EightBlock.FirstLatency, s), static_cast<uint32_t>(press.Offset));
      EXPECT_EQ(Get(EightBlock.FirstKey, s), press.FirstKey);
      EXPECT_EQ(Get(EightBlock.FirstCorrect, s), press.FirstCorrect);
      EXPECT_EQ(Get(EightBlock.CorrectionLatency, s), 0u);
      // A wrong key shows the X; the right key in the last row must leave none.
      EXPECT_EQ(press.MarkShown ? MarkShown() : MarkGone(), true);
    }
    // Only the right key at +25 ends the trial; the one at 0 was wrong and leaves it open.
    EXPECT_EQ(State.ItemIndex, press.MovesOn ? 1u : 0u);
  }

  // Across the wrap of the tick counter the difference is still right.
  const uint32_t next = NextWord();
  // An onset just below the wrap with a message time just after it: 0x10 - 0xFFFFFFF0 wraps to
  // 0x20, that is 32 ms.
  State.Results.SetElement(EightBlock.OnsetTick, next, 0xFFFFFFF0u);
  State.LastMessage.time = 0x10;
  HandleIatKey(static_cast<WPARAM>(RightKeyFor(EightWords[next])));
  EXPECT_EQ(Get(EightBlock.FirstLatency, next), 0x20u);
  EXPECT_EQ(Get(EightBlock.FirstCorrect, next), 1u);
}

TEST_F(IatBlockTest, AWholeBlockFillsAllSevenArrays) {
  StartBlock(FourBlock);
  uint32_t shown[4] = {};
  DWORD lastTaken = 0;
  for (uint32_t t = 0; t < 4; ++t) {
    shown[t] = NextWord();
    Pump(40);
    TypeAndWait(RightKeyFor(FourWords[shown[t]]));
    lastTaken = GetTickCount();
  }
  // Headers and labels stay over an empty word line for the gap, then the
  // screen ends and the sequencer's own gap follows.
  Pump(200);
  EXPECT_NE(Slot(IAT_LEFT_HEADER), nullptr);
  EXPECT_EQ(StimulusText(), "");
  ASSERT_TRUE(PumpUntil(ScreenEnded, 3000));
  // From the last answer to the stop step lie two gaps: the block's own after its last trial and
  // the sequencer's before the next step.
  EXPECT_GE(StopTick() - lastTaken + kSlack, 2 * kTrialGapMs);

  const uint32_t keys[4] = {KEY_D, KEY_K, KEY_D, KEY_K};
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(Get(FourBlock.TrialOrder, t), shown[t]);
    // Even trials take their word from the first half (indices 0 and 1), odd ones from the second.
    EXPECT_EQ(shown[t] < 2, t % 2 == 0) << "halves alternate";
  }
  // The entry after the last trial holds n, the list's length.
  EXPECT_EQ(Get(FourBlock.TrialOrder, 4), 4u) << "end marker";
  for (uint32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(FourWords[s]);
    EXPECT_EQ(Get(FourBlock.CorrectKey, s), keys[s]);
    EXPECT_EQ(Get(FourBlock.FirstKey, s), keys[s]);
    EXPECT_EQ(Get(FourBlock.FirstCorrect, s), 1u);
    EXPECT_NE(Get(FourBlock.FirstLatency, s), 0u);
    EXPECT_EQ(Get(FourBlock.CorrectionLatency, s), 0u);
  }
  for (uint32_t t = 1; t < 4; ++t)
    EXPECT_GE(Get(FourBlock.OnsetTick, shown[t]) - Get(FourBlock.OnsetTick, shown[t - 1]) + kSlack, kTrialGapMs);
  const ResultSlot unused[6] = {FourBlock.FirstKey, FourBlock.OnsetTick, FourBlock.FirstLatency,
                                FourBlock.CorrectionLatency, FourBlock.CorrectKey, FourBlock.FirstCorrect};
  // Entry n of the other six arrays is never written for a full block of four.
  for (const ResultSlot& array : unused) EXPECT_EQ(Get(array, 4), 0u) << "entry n at " << array.Offset;
}

TEST_F(IatBlockTest, ASkipInTheMiddleKeepsWhatWasStored) {
  StartBlock(EightBlock);
  uint32_t answered[2] = {};
  for (uint32_t& s : answered) {
    s = NextWord();
    Pump(30);  // a key in the onset's own millisecond would leave the latency 0
    TypeAndWait(RightKeyFor(EightWords[s]));
  }
  const uint32_t open = NextWord();  // shown, not answered
  // A Ctrl-click near the stage's bottom-left corner skips the screen, as the next line checks by
  // waiting for slot 0's text to clear.
  ClickScreen({State.Stage.X + 5, State.Stage.Y + State.Stage.Height - 5}, /*ctrl=*/true);
  ASSERT_TRUE(PumpUntil([] { return State.ControlSlots[0].Text == nullptr; }, 2000)) << "not skipped";
  EXPECT_EQ(IatBlock.AcceptingKeys, 0u);
  std::memcpy(before, State.Results.Bytes, sizeof before);
  // Snapshot taken after the skip; pumping on past the 500 ms gap would show any later write by a
  // timer the block left running.
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
  Pump(600);
  EXPECT_TRUE(RecordUnchangedSince(before)) << "no stimulus timer outlives the block";

  // Eight words in quarters of two: D D, K K, D D, K K.
  const uint32_t keys[8] = {KEY_D, KEY_D, KEY_K, KEY_K, KEY_D, KEY_D, KEY_K, KEY_K};
  std::vector<bool> seen(9, false);
  // TrialOrder is filled for the whole block at the start, so even after a skip it holds every
  // index 0 to 8 once.
  for (uint32_t t = 0; t <= 8; ++t) seen[Get(EightBlock.TrialOrder, t)] = true;
  EXPECT_EQ(seen, std::vector<bool>(9, true)) << "TrialOrder is a whole order";
  EXPECT_EQ(Get(EightBlock.TrialOrder, 8), 8u);
  for (uint32_t s = 0; s < 8; ++s) {
    SCOPED_TRACE(EightWords[s]);
    EXPECT_EQ(Get(EightBlock.CorrectKey, s), keys[s]);
    const bool wasAnswered = s == answered[0] || s == answered[1];
    // Only words that were shown got an onset: the two answered and the one left open.
    EXPECT_EQ(Get(EightBlock.OnsetTick, s) != 0, wasAnswered || s == open);
    EXPECT_EQ(Get(EightBlock.FirstLatency, s) != 0, wasAnswered);
    EXPECT_EQ(Get(EightBlock.FirstCorrect, s), wasAnswered ? 1u : 0u);
    EXPECT_EQ(Get(EightBlock.FirstKey, s), wasAnswered ? keys[s] : 0u);
    EXPECT_EQ(Get(EightBlock.CorrectionLatency, s), 0u);
  }
}

TEST_F(IatBlockTest, AListAtTheLimitOfTheItemTable) {
  const uint32_t n = kLimit;
  const IatBlockRecord& record = LimitBlock;
  StartBlock(record);
  // The block copies its stimulus list into ItemTable with the null behind it, filling it to the
  // last slot.
  EXPECT_EQ(State.ItemTable[n - 1], LimitWords[n - 1]);
  EXPECT_EQ(State.ItemTable[n], nullptr);
  std::vector<bool> seen(n + 1, false);
  for (uint32_t t = 0; t <= n; ++t) seen[Get(record.TrialOrder, t)] = true;
  EXPECT_EQ(seen, std::vector<bool>(n + 1, true));
  // With one Kite more than Darts the halves do not pair up evenly, and the extra word is shown as
  // the last trial.
  EXPECT_EQ(Get(record.TrialOrder, n - 1), n - 1) << "the odd one out comes last";
  EXPECT_EQ(Get(record.TrialOrder, n), n);
  NextWord();
  // Sent directly so the long block ends at once after its first word.
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

}  // namespace
