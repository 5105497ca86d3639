// The field build has no experimenter tools: no menu, no overlay, the class
// brush paints the background.
#include <fstream>
#include <iterator>

#include "engine/sequencer.h"
#include "harness.h"
#include "program_process.h"
#include "screens/screens.h"
#include "engine/build_flavour.h"
#include "labtools/labtools.h"
#include "shell/window.h"

namespace {

// The static assert stops this file from compiling at all in a lab build, so each check below only
// ever describes the field build.
static_assert(!kLabBuild, "this test runs against the field build");

// The NEVER delay keeps Continue from showing by itself. The tests read answer word 300 afterwards
// and expect it to still be 0, which shows that no input ended the screen.
constexpr AnswerRecord Message = {{"", NEVER, "Continue\0" "A message.\0"}, {300}, {304}};

class FieldBuildTest : public ScreenTest {
 protected:
  // The point is three quarters across the Stage and halfway down, in screen coordinates. For
  // example, a Stage at X 112 and 800 wide gives a client x of 112 + 600 = 712 before
  // ClientToScreen.
  static POINT Background() {
    POINT p{State.Stage.X + State.Stage.Width * 3 / 4, State.Stage.Y + State.Stage.Height / 2};
    ClientToScreen(State.MainWindow, &p);
    return p;
  }
  // This is true only while slot 0 still holds a window and the main window still runs
  // MessageWindowProc, so the message screen was neither ended nor replaced.
  static bool ScreenStillShown() {
    return State.ControlSlots[0].Window != nullptr &&
           GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(MessageWindowProc);
  }
  // Runs `act` and the sentinel after it; true if a popup menu opened before
  // the sentinel was taken (it is closed again at once). An open menu's own
  // loop takes the sentinel too.
  bool MenuOpenedBy(const std::function<void()>& act) {
    bool opened = false;
    // Each poll closes any open popup menu and records it. The step counts as done only when the
    // sentinel has been seen and no menu is open, so a menu that opens late is still caught.
    RunMenuSteps({[&] {
      if (MenuWindowOf(nullptr) != nullptr) {
        opened = true;
        EndMenu();
      }
      return SentinelSeen() && MenuWindowOf(nullptr) == nullptr;
    }});
    // `act` runs before the sentinel is sent, so the sentinel is queued behind whatever input
    // `act` produced.
    act();
    SendSentinel();
    EXPECT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
    EXPECT_TRUE(MenuStepsDone()) << "the sentinel never arrived";
    return opened;
  }
};

// COLOR_BTNFACE + 1 is the Win32 form of a system colour used as a class brush.
TEST_F(FieldBuildTest, TheMainWindowKeepsItsOwnProcedureAndTheClassBrush) {
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(MainWndProc));
  EXPECT_EQ(GetClassLongPtrA(State.MainWindow, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_EQ(LabTools.ExperimenterMenu, nullptr);
  EXPECT_EQ(LabTools.OverlayCanvas, nullptr);
  StartScreen(MessageScreen, &Message);
  // PreviousWndProc is the procedure that the screen replaced. It must be MainWndProc itself, with
  // no other procedure chained in between.
  EXPECT_EQ(State.PreviousWndProc, MainWndProc) << "a screen stands right on the main window's procedure";
}

TEST_F(FieldBuildTest, TheBackgroundIsTheButtonFaceColourEverywhere) {
  StartScreen(MessageScreen, &Message);
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  ASSERT_TRUE(PumpUntilScreenSettled());  // the gap: nothing on the window
  const Screenshot shot;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  int other = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) other += shot.At(x, y) != face;
  EXPECT_EQ(other, 0);
  ASSERT_TRUE(PumpUntil(ScreenEnded, 2000));
}

TEST_F(FieldBuildTest, ARightClickOrTheMenuKeyOpensNothing) {
  StartScreen(MessageScreen, &Message);
  struct Case {
    const char* Name;
    std::function<void()> Act;
  };
  // Each case is a way to ask for the experimenter menu. Each one must open nothing and leave the
  // message screen showing.
  const Case cases[] = {
      {"right click on the background", [] { RightClickScreen(Background()); }},
      {"right click on the text", [] { RightClickScreen(CentreOf(State.ControlSlots[1].Window)); }},
      {"the menu key", [] { PressKey(VK_APPS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(MenuOpenedBy(c.Act));
    EXPECT_TRUE(ScreenStillShown());
  }
  // Word 300 still 0 and NextScreenIndex still 1 mean no input answered or advanced the screen.
  EXPECT_EQ(Word(300), 0u);
  EXPECT_EQ(State.NextScreenIndex, 1);
}

TEST_F(FieldBuildTest, TheLabMenusCommandsMeanNothingHere) {
  StartScreen(MessageScreen, &Message);
  // "Exit", "Layout" and the first two Goto ids of the lab build.
  for (const WPARAM command : {1, 2, 65436, 65437}) {
    SCOPED_TRACE(command);
    ExpectNothingHappens([command] { SendMessageA(State.MainWindow, WM_COMMAND, command, 0); });
    // IsWindow shows that command 1 did not destroy the main window.
    EXPECT_TRUE(IsWindow(State.MainWindow));
    EXPECT_TRUE(ScreenStillShown());
  }
  EXPECT_EQ(Word(300), 0u);
  EXPECT_EQ(State.NextScreenIndex, 1);
}

// The whole file is read in binary mode. A file that cannot be opened yields an empty string,
// which the ASSERT_FALSE checks below catch.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FieldProgram, ImportsNoneOfTheMenuAndCanvasCalls) {
  const std::string lab = FileText(BuildFolder() + "\\iatstudy-lab.exe");
  const std::string field = FileText(BuildFolder() + "\\iatstudy-field.exe");
  ASSERT_FALSE(lab.empty());
  ASSERT_FALSE(field.empty());
  // The API names are searched for as plain bytes in each executable. The lab build must contain
  // each one, which proves the search can find them. The field build must contain none.
  for (const char* call : {"TrackPopupMenu", "CreatePopupMenu", "CheckMenuRadioItem", "CreateCompatibleBitmap"}) {
    SCOPED_TRACE(call);
    EXPECT_NE(lab.find(call), std::string::npos);
    EXPECT_EQ(field.find(call), std::string::npos);
  }
}

}  // namespace
