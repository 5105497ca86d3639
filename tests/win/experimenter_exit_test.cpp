// "Exit" and jumps past the saving step end the run: in this process (whose
// main window the first test closes) and in the real lab program, driven from
// outside with real input.
#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "harness.h"
#include "program_process.h"
#include "program_steps.h"
#include "labtools/labtools.h"
#include "screens/screens.h"
#include "shell/window.h"

namespace {

constexpr uint32_t kAnswer = 800, kTime = 804;
constexpr AnswerRecord Message = {{"Message", NEVER, "Continue\0" "A message.\0"}, {kAnswer}, {kTime}};

// What the main window looked like as each message of the ending reached it.
struct Seen {
  UINT Message;
  LONG_PTR Procedure;
  uint32_t Answer;
  BOOL MenuAlive;
  DWORD CanvasType;
};
std::vector<Seen> seen;

LRESULT CALLBACK WatchMainWindow(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT& m = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  const bool watched = m.message == WM_SKIPSCREEN || m.message == WM_CLOSE || m.message == WM_DESTROY ||
                       m.message == WM_NCDESTROY;
  if (code == HC_ACTION && m.hwnd == State.MainWindow && watched)
    seen.push_back({m.message, GetWindowLongPtrA(m.hwnd, GWLP_WNDPROC), State.Results.Word(kAnswer),
                    IsMenu(LabTools.ExperimenterMenu), GetObjectType(LabTools.OverlayCanvas)});
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LONG_PTR Procedure(WNDPROC procedure) { return reinterpret_cast<LONG_PTR>(procedure); }

class ExitTest : public ScreenTest {};

TEST_F(ExitTest, ExitSkipsTheScreenThenClosesAndTearsTheToolsDownInReverse) {
  TestSequence[0] = {MessageScreen, &Message};
  TestSequence[1] = {StopStep, nullptr};
  TestSequence[2] = {nullptr, nullptr};
  SetTimer(State.MainWindow, TimerId(NextScreen), 0, NextScreen);
  ASSERT_TRUE(PumpUntil([] { return State.NextScreenIndex == 1; }, 3000));
  const HWND window = State.MainWindow;
  Pump(200);

  const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchMainWindow, nullptr, GetCurrentThreadId());
  constexpr UINT kExitPosition = 4;
  RunMenuSteps({[] { return ClickMenuItem(LabTools.ExperimenterMenu, kExitPosition); }});
  POINT p{State.Stage.X + State.Stage.Width * 3 / 4, State.Stage.Y + State.Stage.Height / 2};
  ClientToScreen(window, &p);
  RightClickScreen(p);
  // The program's own loop, which ends with the window; a timer ends it
  // with another code should the window stay.
  const UINT_PTR watchdog = SetTimer(nullptr, 0, 8000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
  const int exitCode = RunMessageLoop();
  KillTimer(nullptr, watchdog);
  UnhookWindowsHookEx(hook);
  ASSERT_FALSE(IsWindow(window)) << "the main window was not closed";
  EXPECT_EQ(exitCode, 0);

  EXPECT_EQ(Word(kAnswer), SKIPPED_ANSWER);
  EXPECT_GE(Word(kTime), 190u);
  EXPECT_FALSE(ScreenEnded()) << "the sequence went on";

  // The skip first, then the close; the overlay goes before the menu, each
  // putting back the procedure it found.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Message, WM_SKIPSCREEN);
  EXPECT_EQ(seen[0].Procedure, Procedure(MessageWindowProc));
  EXPECT_EQ(seen[1].Message, static_cast<UINT>(WM_CLOSE));
  EXPECT_EQ(seen[1].Answer, SKIPPED_ANSWER) << "closed before the skip was stored";
  EXPECT_EQ(seen[2].Message, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(seen[2].Procedure, Procedure(LayoutOverlayProc));
  EXPECT_TRUE(seen[2].MenuAlive);
  EXPECT_EQ(seen[3].Message, static_cast<UINT>(WM_NCDESTROY));
  EXPECT_EQ(seen[3].Procedure, Procedure(MainWndProc)) << "not torn down in reverse order";
  EXPECT_FALSE(seen[3].MenuAlive);
  EXPECT_EQ(seen[3].CanvasType, 0u) << "the canvas was not deleted";

}

// The real program, started as on a lab PC.

TEST(LabProgram, ExitFromTheMenuEndsTheRunWithCodeZeroAndNoResults) {
  const std::string folder = FreshWorkFolder("iatstudy-menu-exit");
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  EXPECT_EQ(IncompleteFiles(folder).size(), 1u) << "no copy of the run in progress";
  const HWND menu = OpenMenu(program);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(ClickExit(menu)) << "the menu never took the pointer";
  EXPECT_EQ(ExitCodeAfterExit(program), 0u);
  EXPECT_FALSE(FileExists(folder + "\\results.bin"));
  EXPECT_FALSE(FileExists(folder + "\\results.txt"));
  EXPECT_TRUE(IncompleteFiles(folder).empty()) << "a run ended on purpose left its copy";
}

TEST(LabProgram, AJumpToTheGoodbyeScreenPassesOverTheSavingStep) {
  const std::string folder = FreshWorkFolder("iatstudy-menu-goodbye");
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  ASSERT_NE(OpenMenu(program), nullptr);
  // "Goto ..." is the second item that is no separator; its submenu opens
  // with the first screen selected, and the goodbye screen is the last one.
  for (const WORD key : {VK_DOWN, VK_DOWN, VK_RIGHT}) PressKey(key);
  ASSERT_TRUE(WaitFor([&] { return WindowsOf(program.process.dwProcessId, "#32768").size() == 2; }, 5000)) << "no Goto submenu";
  for (const WORD key : {VK_UP, VK_RETURN}) PressKey(key);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<HWND> children = VisibleChildren(program.window);
    return children.size() == 1 && TextOf(children[0]).rfind("Now you have reached the end of the study.", 0) == 0;
  }, 5000)) << "the goodbye screen did not follow";

  // After the goodbye screen the program closes, without results.
  RECT client{};
  GetClientRect(program.window, &client);
  POINT p{client.right * 3 / 4, client.bottom / 2};
  ClientToScreen(program.window, &p);
  ClickScreen(p, /*ctrl=*/true);
  EXPECT_EQ(ExitCodeAfterExit(program), 0u);
  EXPECT_FALSE(FileExists(folder + "\\results.bin"));
  EXPECT_FALSE(FileExists(folder + "\\results.txt"));
  // Not ended on purpose: the only trace of the run, its copy, stays.
  EXPECT_EQ(IncompleteFiles(folder).size(), 1u);
}

}  // namespace
