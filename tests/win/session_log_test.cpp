// The session log on real Win32, in this process: a message screen skipped
// and an IAT block answered with real keys, during which another program
// takes the focus and the study window gets it back. Messages are taken as
// the program's own loop takes them, with the counter read beside each.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "engine/session_copy.h"
#include "engine/session_log.h"
#include "engine/session_log_state.h"
#include "harness.h"
#include "iat/iat_block.h"
#include "log_text.h"
#include "program_process.h"
#include "results/record_layout.h"
#include "screens/screens.h"

namespace {

namespace L = RecordLayout;

// Each Dart or Disc word is answered with "d" and each Kelp or Kite word with "k", since the loop
// picks the right key from the shown word's first letter; the null ends the list.
const char* const FourWords[] = {"Dart", "Kelp", "Disc", "Kite", nullptr};
// Six entries separated by NULs: the two key prompts, the two category labels, then two blank
// entries.
constexpr TextList kTexts = "Press \"D\" if:\n\0" "Press \"K\" if:\n\0" "DARTS\0" "KITES\0" " \0" " \0";
// The block's seven result arrays start at this record offset and sit kBytes apart, at 292, 312,
// and so on up to 412, so none overlaps another.
constexpr uint32_t kArrays = 292;
constexpr uint32_t kBytes = 4 * 5;
const IatBlockRecord FourBlock = {{"Test block", 300, kTexts}, FourWords, {kArrays}, {kArrays + kBytes},
                                  {kArrays + 2 * kBytes}, {kArrays + 3 * kBytes}, {kArrays + 4 * kBytes},
                                  {kArrays + 5 * kBytes}, {kArrays + 6 * kBytes}};
// A message screen whose answer and time go to the run header's intro words, the same words the
// closing log reads.
constexpr AnswerRecord kMessage = {{"Message", NEVER, "Continue\0" "A message.\0"}, {L::IntroAnswer}, {L::IntroTime}};

// Time spent away from the study window; the regained event must report at least (400 - 100) ms,
// that is 300000 µs.
constexpr uint32_t kAwayMs = 400;

// As RunMessageLoop takes messages.
void PumpCounted(DWORD milliseconds) {
  // Drains the whole queue on each pass and sleeps 1 ms between passes until the span is over. The
  // do-while makes even a zero span take one pass, and the unsigned subtraction stays right across
  // a tick-count wrap.
  const DWORD start = GetTickCount();
  do {
    // Messages land in State.LastMessage and are counted before dispatch, so handlers that read
    // the message or the counter see what the program's own loop would give them.
    while (PeekMessageA(&State.LastMessage, nullptr, 0, 0, PM_REMOVE)) {
      NoteMessageTaken();
      TranslateMessage(&State.LastMessage);
      DispatchMessageA(&State.LastMessage);
    }
    Sleep(1);
  } while (GetTickCount() - start < milliseconds);
}

// Checks done before each 2 ms pump, so it returns true at once if done already holds, and false
// only once more than timeoutMs has passed.
bool PumpCountedUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    PumpCounted(2);
  }
  return true;
}

// A thread timer, set just around the block's StartScreen call, keeps firing while that call waits
// on the Instruction dialog. Once the dialog is visible, the timer stops itself and answers it
// with the space key.
void CALLBACK AnswerInstructionBox(HWND, UINT, UINT_PTR id, DWORD) {
  const HWND dialog = FindWindowA("#32770", "Instruction");
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, id);
  PressKey(VK_SPACE);
}

class SessionLogTest : public ScreenTest {
 protected:
  std::string StimulusText() const {
    char text[64] = {};
    GetWindowTextA(Slot(IAT_STIMULUS), text, sizeof text);
    return text;
  }
  // The word is shown and its onset's millisecond is over: a key within it
  // has latency 0, which the record cannot tell from no key.
  bool WordShown() {
    // A key is only worth sending once the block accepts keys and a word is on screen. The word's
    // onset tick is looked up through the trial order at the current item, and pumping goes on
    // until the tick moves past it.
    if (!PumpCountedUntil([this] { return IatBlock.AcceptingKeys == 1 && !StimulusText().empty(); }, 3000)) return false;
    const uint32_t s = State.Results.Element(FourBlock.TrialOrder, State.ItemIndex);
    const uint32_t onset = State.Results.Element(FourBlock.OnsetTick, s);
    return PumpCountedUntil([onset] { return GetTickCount() != onset; }, 1000);
  }
  void Type(char key) {
    const uint32_t before = IatBlock.AcceptingKeys;
    // A snapshot of the whole record: a taken key either changes AcceptingKeys or writes some
    // result word, and either counts as taken.
    const std::string bytes(reinterpret_cast<const char*>(State.Results.Bytes), sizeof State.Results.Bytes);
    TypeText(std::string(1, key));
    ASSERT_TRUE(PumpCountedUntil(
        [&] {
          return IatBlock.AcceptingKeys != before ||
                 std::memcmp(bytes.data(), State.Results.Bytes, sizeof State.Results.Bytes) != 0;
        },
        2000))
        << "the key '" << key << "' was not taken";
  }

  // Another program is brought to the front, then the study window clicked
  // back into front as an experimenter would.
  void LeaveAndComeBack() {
    // Assertions wait until after TerminateProcess, so the other program is ended even when a wait
    // failed.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION other{};
    char command[] = "notepad.exe";
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other));
    const ProcessHandles handles(other);
    const bool left = PumpCountedUntil([] { return GetForegroundWindow() != State.MainWindow && GetForegroundWindow() != nullptr; }, 8000);
    PumpCounted(kAwayMs);
    // SetForegroundWindow may be refused for a process that is not in front, so a real click comes
    // first.
    ClickScreen({5, 5});
    SetForegroundWindow(State.MainWindow);
    const bool back = PumpCountedUntil([] { return GetForegroundWindow() == State.MainWindow; }, 3000);
    TerminateProcess(handles.Process.Get(), 0);
    // Keys typed after this are sent only once the return to the front has been handled.
    PumpUntilInputHandled(PumpCounted);  // the return to the front is handled before the next key
    ASSERT_TRUE(left) << "the other program never took the front";
    ASSERT_TRUE(back) << "the study window did not come back to the front";
  }
};

TEST_F(SessionLogTest, ARunLogsItsHeaderScreensTrialsAndAFocusLostDuringTheBlock) {
  // The log is written to the current folder. An empty folder with no older session logs lets the
  // name built below point to this run's file alone.
  const std::string folder = FreshWorkFolder("iatstudy-session-log");
  DeleteFileA((folder + "\\session-*.log").c_str());
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  SessionLog = {};
  // The version and commit given here come back in the header's program line.
  StartSessionLog("9.9.9-test", "0123abc");
  State.Results.SetWord(L::ConditionNumber, 2);

  StartScreen(MessageScreen, &kMessage);
  SkipScreen();
  ASSERT_TRUE(PumpCountedUntil(ScreenEnded, 3000));

  const UINT_PTR timer = SetTimer(nullptr, 0, 20, AnswerInstructionBox);
  StartScreen(IatBlockScreen, &FourBlock);
  KillTimer(nullptr, timer);
  // Trial 1 gets the wrong key before the right one, so its correction latency differs from its
  // first one. Trial 2 leaves and comes back before its key, so both focus events fall inside the
  // third trial.
  for (uint32_t trial = 0; trial < 4; ++trial) {
    ASSERT_TRUE(WordShown()) << "trial " << trial;
    // For example, "Kelp" gives 'k', and the wrong key then sent for trial 1 would be 'd'.
    const char right = StimulusText()[0] == 'D' ? 'd' : 'k';
    if (trial == 1) Type(right == 'd' ? 'k' : 'd');
    if (trial == 2) LeaveAndComeBack();
    Type(right);
  }
  ASSERT_TRUE(PumpCountedUntil(ScreenEnded, 3000)) << "the block did not end";
  FinishSessionLog();  // as the closing step does

  char name[kSessionCopyNameSize];
  RunFileName(State.Results, "session-", ".log", 1, name);
  const std::string path = folder + "\\" + name;
  const std::vector<std::string> lines = Lines(ReadWholeFile(path));
  // The file is deleted before any assertion can return, so a failing run leaves nothing behind.
  DeleteFileA(path.c_str());
  ASSERT_GT(lines.size(), 10u) << path;
  EXPECT_TRUE(StartsWith(lines.back(), "end tick=")) << lines.back();

  // The header.
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof computer;
  GetComputerNameA(computer, &size);
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(lines[0], "iatstudy session log 1");
  EXPECT_EQ(lines[1], "program: iatstudy-lab build=lab version=9.9.9-test commit=0123abc");
  EXPECT_EQ(lines[2], std::string("computer: ") + computer);
  const std::string header = lines[3] + "|" + lines[4] + "|" + lines[5] + "|" + lines[6] + "|" + lines[7] + "|" +
                             lines[8] + "|" + lines[9] + "|" + lines[10];
  EXPECT_NE(header.find("qpc_frequency: " + std::to_string(frequency.QuadPart) + "|"), std::string::npos) << header;
  EXPECT_NE(header.find("ansi_code_page: " + std::to_string(GetACP()) + "|"), std::string::npos) << header;
  EXPECT_NE(header.find("stage: " + std::to_string(State.Stage.Width) + "x"), std::string::npos) << header;
  EXPECT_NE(header.find("keyboard: "), std::string::npos) << header;

  // The body: the skipped screen, the block's trials and events, the block.
  const std::vector<std::string> screens = LinesStartingWith(lines, "screen "), trials = LinesStartingWith(lines, "trial "),
                                 events = LinesStartingWith(lines, "event ");
  // Only the two screens run here are logged: the message, skipped, then the IAT block, answered.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(Field(screens[0], "kind"), "message");
  EXPECT_EQ(Field(screens[0], "result"), "skipped");
  EXPECT_EQ(Field(screens[1], "kind"), "iat-block");
  EXPECT_EQ(Field(screens[1], "result"), "answered");
  EXPECT_LT(Number(screens[1], "start_qpc"), Number(screens[1], "end_qpc"));

  ASSERT_EQ(trials.size(), 4u);
  // Each trial line must agree with the record for the stimulus found at that position through the
  // trial order.
  for (uint32_t position = 0; position < 4; ++position) {
    const std::string& line = trials[position];
    const uint32_t s = State.Results.Element(FourBlock.TrialOrder, position);
    EXPECT_EQ(Number(line, "position"), position) << line;
    EXPECT_EQ(Number(line, "stimulus"), s) << line;
    EXPECT_EQ(Field(line, "word"), FourWords[s]) << line;
    EXPECT_EQ(Number(line, "onset_tick"), State.Results.Element(FourBlock.OnsetTick, s)) << line;
    const uint64_t firstMs = State.Results.Element(FourBlock.FirstLatency, s);
    EXPECT_EQ(Number(line, "first_ms"), firstMs) << line;
    const uint32_t correction = State.Results.Element(FourBlock.CorrectionLatency, s);
    // A trial without an error has correction latency 0, and its right key is then its first key.
    EXPECT_EQ(Number(line, "right_ms"), correction != 0 ? correction : firstMs) << line;
    EXPECT_EQ(Field(line, "first_key"), State.Results.Element(FourBlock.FirstKey, s) == KEY_D ? "d" : "k") << line;
    // Both clocks measure the same span; the margin allows for a busy machine.
    const int64_t firstUs = static_cast<int64_t>(Number(line, "first_us"));
    EXPECT_GT(firstUs, 0) << line;
    // Microseconds are compared in whole milliseconds. For example, first_us 412345 gives 412,
    // which stands within 50 of a firstMs of 410.
    EXPECT_LT(std::llabs(firstUs / 1000 - static_cast<int64_t>(firstMs)), 50) << line;
    // The right key is never earlier than the first key, so right_us cannot be below first_us.
    EXPECT_GE(Number(line, "right_us"), static_cast<uint64_t>(firstUs)) << line;
  }
  EXPECT_NE(Number(trials[1], "right_ms"), Number(trials[1], "first_ms")) << "the error's correction: " << trials[1];

  std::string lost, regained;
  for (const std::string& line : events) {
    // The first focus-lost and the last focus-regained are kept.
    if (Field(line, "what") == "focus-lost" && lost.empty()) lost = line;
    if (Field(line, "what") == "focus-regained") regained = line;
  }
  ASSERT_FALSE(lost.empty()) << "no focus-lost event";
  ASSERT_FALSE(regained.empty()) << "no focus-regained event";
  EXPECT_GE(Number(regained, "away_us"), (kAwayMs - 100) * 1000u) << regained;
  // The focus loss must fall after the third trial's onset, and the regain before its right key.
  EXPECT_GT(Number(lost, "tick"), Number(trials[2], "onset_tick")) << "during the third trial";
  EXPECT_LT(Number(regained, "qpc"), Number(trials[2], "right_qpc")) << "before its right key";
}

}  // namespace
