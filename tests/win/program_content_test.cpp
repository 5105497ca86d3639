// The real programs started as a participant's PC starts them, driven from
// this test process with real input.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "harness.h"
#include "program_process.h"

namespace {

// The chooser shows the question and the eight options "1" to "8".
bool ShowsChooser(HWND window) {
  const std::vector<HWND> children = VisibleChildren(window);
  return children.size() == 9 && TextOf(children.back()) == "8";
}

void Start(Program& program, const char* flavour, const std::string& workFolder) {
  const std::string exe = BuildFolder() + "\\iatstudy-" + flavour + ".exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  ASSERT_TRUE(CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(), &startup,
                             &program.process))
      << exe;
  ASSERT_TRUE(WaitFor([&] { return (program.window = FindWindowA("BGWIN", nullptr)) != nullptr; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return ShowsChooser(program.window); }, 10000)) << "no condition chooser";
}

TEST(Program, StartsFullScreenOnTopWithTheChooser) {
  for (const char* flavour : {"lab", "field"}) {
    SCOPED_TRACE(flavour);
    Program program;
    Start(program, flavour, FreshWorkFolder("iatstudy-start"));
    RECT rect{};
    GetWindowRect(program.window, &rect);
    EXPECT_EQ(rect.right - rect.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rect.bottom - rect.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(GetWindowLongPtrA(program.window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongPtrA(program.window, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(SendMessageA(program.window, WM_QUERYENDSESSION, 0, 0), 0) << "the session end was not refused";
    // Ctrl+Alt+click skips the chooser and closes the program, with exit code 0.
    ClickScreen(Background(program.window), /*ctrl=*/true, /*alt=*/true);
    EXPECT_EQ(ExitCodeAfterExit(program), 0u);
  }
}

TEST(Program, SkippedChooserIsShownAgainAndItsAnswerPicksTheCondition) {
  const std::string folder = FreshWorkFolder("iatstudy-chooser");
  Program program;
  Start(program, "lab", folder);
  ClickScreen(Background(program.window), /*ctrl=*/true);
  ASSERT_TRUE(WaitFor([&] { return VisibleChildren(program.window).empty(); }, 3000)) << "the skip did not end the chooser";
  ASSERT_TRUE(WaitFor([&] { return ShowsChooser(program.window); }, 3000)) << "the chooser did not come back";
  EXPECT_TRUE(IncompleteFiles(folder).empty()) << "a copy without a condition";

  ClickControl(VisibleChildren(program.window)[3]);  // option "3"
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<HWND> children = VisibleChildren(program.window);
    return children.size() == 1 && TextOf(children[0]).rfind("Dear participant", 0) == 0;
  }, 3000)) << "condition 3 did not start with the general introduction";
  EXPECT_EQ(IncompleteFiles(folder).size(), 1u) << "no copy of the run in progress";

  ClickScreen(Background(program.window), /*ctrl=*/true, /*alt=*/true);
  EXPECT_EQ(ExitCodeAfterExit(program), 0u);
  // Closed on purpose before the saving step: no results, no copy.
  EXPECT_FALSE(FileExists(folder + "\\results.bin"));
  EXPECT_FALSE(FileExists(folder + "\\results.txt"));
  EXPECT_TRUE(IncompleteFiles(folder).empty()) << "a run ended on purpose left its copy";
}

}  // namespace
