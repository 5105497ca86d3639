// The lab build's right-click menu on real Win32: opened with real right
// clicks, items chosen with real clicks, jumps through the real sequencer.
#include "engine/sequencer.h"
#include "harness.h"
#include "labtools/labtools.h"
#include "screens/screens.h"
#include "shell/window.h"

namespace {

// Each record's two numbers are its answer and time offsets in the record, read back below with
// Word; the chooser's text ends in its two choices.
constexpr AnswerRecord Chooser = {{"Chooser", NEVER, "Continue\0" "Pick one:\n\0" "1\0" "2\0"}, {700}, {704}};
constexpr AnswerRecord First = {{"First message", NEVER, "Continue\0" "The first message.\0"}, {708}, {712}};
// The leading asterisk starts a new column in the Goto submenu and is not part of the item's text,
// as GotoListsTheScreensOfTheSequenceByIndex expects.
constexpr AnswerRecord SecondColumn = {{"*Second column", NEVER, "Continue\0" "The second message.\0"}, {716}, {720}};
constexpr AnswerRecord Last = {{"Last message", NEVER, "Continue\0" "The last message.\0"}, {724}, {728}};

// A step without a screen, like the saving step: it hands on at once.
int passes = 0;
// The zero-delay timer runs NextScreen from the message loop, so the sequencer moves to the next
// step without building a screen; passes counts how often the step was reached.
void PassStep() {
  ++passes;
  SetTimer(State.MainWindow, TimerId(NextScreen), 0, NextScreen);
}

// Goto comes after "Layout" and its separator in the experimenter menu.
constexpr UINT kGotoPosition = 2;

struct MenuItem {
  UINT Type;
  UINT State;
  UINT Id;
  HMENU Submenu;
  std::string Text;
};

// Reads the item by position, not by id; a missing item fails the test but still returns, with the
// fields left empty.
MenuItem ItemAt(HMENU menu, UINT position) {
  char text[128] = {};
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = sizeof text;
  EXPECT_TRUE(GetMenuItemInfoA(menu, position, TRUE, &info)) << "no item at " << position;
  return {info.fType, info.fState, info.wID, info.hSubMenu, text};
}

// Makes a procedure comparable with what GetWindowLongPtrA returns for GWLP_WNDPROC.
LONG_PTR Procedure(WNDPROC procedure) { return reinterpret_cast<LONG_PTR>(procedure); }

// Step indexes used below: 0 chooser, 1 first message, 2 pass step, 3 second column, 4 last
// message, 5 stop, then the end of the sequence.
class ExperimenterMenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const ScreenStep steps[] = {
        {SingleChoiceScreen, &Chooser}, {MessageScreen, &First}, {PassStep, nullptr}, {MessageScreen, &SecondColumn},
        {MessageScreen, &Last},         {StopStep, nullptr},     {nullptr, nullptr},
    };
    // The sequence and the pass counter are reset for every test, since some tests replace steps.
    std::copy(std::begin(steps), std::end(steps), TestSequence);
    passes = 0;
  }

  // Runs the sequence from `index` and pumps until that screen is built.
  void ShowStep(int32_t index) {
    // NextScreen runs the step at NextScreenIndex and leaves the index one past it, hence the wait
    // for index + 1.
    State.NextScreenIndex = index;
    SetTimer(State.MainWindow, TimerId(NextScreen), 0, NextScreen);
    ASSERT_TRUE(PumpUntil([=] { return State.NextScreenIndex == index + 1; }, 3000));
  }

  // A point on the stage, turned into screen coordinates because the clicks are real input.
  static POINT Background() {
    POINT p{State.Stage.X + State.Stage.Width * 3 / 4, State.Stage.Y + State.Stage.Height / 2};
    ClientToScreen(State.MainWindow, &p);
    return p;
  }

  // Opens the menu with a real right click and runs `steps` on it.
  void WalkMenu(std::vector<std::function<bool()>> steps) {
    // The steps are handed over before the click, because once the menu opens its own modal loop
    // owns the thread and only those steps can act on it.
    RunMenuSteps(std::move(steps));
    RightClickScreen(Background());
    // Waits until the steps have stopped running, then requires that all of them completed.
    ASSERT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
    ASSERT_TRUE(MenuStepsDone());
    // The chosen command is posted, so it is handled before the sentinel.
    ASSERT_TRUE(PumpUntilInputHandled());
  }

  // The menu is captured by reference so the step reads the handle when it runs; the Goto submenu
  // handle is replaced when the menu is rebuilt, as the graying test shows.
  static std::function<bool()> Click(const HMENU& menu, UINT position) {
    return [&menu, position] { return ClickMenuItem(menu, position); };
  }
  // Once `menu` is shown: `look` at it, then close every open menu.
  static std::function<bool()> LookAndClose(const HMENU& menu, std::function<void()> look) {
    // Returns false until the menu's window exists, so the step is tried again rather than acting
    // on a menu not yet shown.
    return [&menu, look] {
      if (MenuWindowOf(menu) == nullptr) return false;
      look();
      EndMenu();
      return true;
    };
  }
  // The Goto items of the last opening: position -> item.
  static std::vector<MenuItem> GotoItems() {
    std::vector<MenuItem> items;
    // Reads whichever Goto submenu is current, so it must run while that submenu is the one just
    // opened.
    for (int i = 0; i < GetMenuItemCount(LabTools.GotoMenu); ++i) items.push_back(ItemAt(LabTools.GotoMenu, i));
    return items;
  }
  // The Goto item has a submenu and no id, so its state is read by position.
  static UINT GotoState() { return GetMenuState(LabTools.ExperimenterMenu, kGotoPosition, MF_BYPOSITION); }

  // A screen counts as shown when it is the current record and its first control has a window.
  static bool Shows(const AnswerRecord& record) {
    return State.CurrentRecord == &record && State.ControlSlots[0].Window != nullptr;
  }
  // The first control slot losing its text is taken as the screen having been torn down.
  static bool Gone() { return State.ControlSlots[0].Text == nullptr; }
};

TEST_F(ExperimenterMenuTest, AfterCreationTheMenuHoldsLayoutGotoAndExit) {
  const HMENU menu = LabTools.ExperimenterMenu;
  ASSERT_TRUE(IsMenu(menu));
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  struct Expected {
    UINT Type;
    UINT Id;
    const char* Text;
  };
  const Expected expected[] = {
      {MFT_STRING, 2, "Layout"}, {MFT_SEPARATOR, 0, ""}, {MFT_STRING, 0, "Goto ..."},
      {MFT_SEPARATOR, 0, ""},    {MFT_STRING, 1, "Exit"},
  };
  for (UINT position = 0; position < 5; ++position) {
    SCOPED_TRACE(position);
    const MenuItem item = ItemAt(menu, position);
    EXPECT_EQ(item.Type, expected[position].Type);
    EXPECT_EQ(item.Text, expected[position].Text);
    if (position == kGotoPosition) {
      EXPECT_EQ(item.Submenu, LabTools.GotoMenu);
      EXPECT_TRUE(IsMenu(item.Submenu));
    } else {
      EXPECT_EQ(item.Id, expected[position].Id);
      EXPECT_EQ(item.Submenu, nullptr);
    }
  }
  // Before the menu has been opened the first and last Goto ids are the same.
  EXPECT_EQ(LabTools.FirstGotoId, 65436u);
  EXPECT_EQ(LabTools.LastGotoId, 65436u);
  // "Layout" starts unchecked.
  EXPECT_FALSE(GetMenuState(menu, MENU_ID_LAYOUT, MF_BYCOMMAND) & MF_CHECKED);
}

// The overlay's procedure is on top and hands on to the menu's, which hands on to the main one.
TEST_F(ExperimenterMenuTest, ProceduresAreChainedOverlayMenuMain) {
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), Procedure(LayoutOverlayProc));
  EXPECT_EQ(LabTools.OverlayPreviousProc, ExperimenterMenuProc);
  EXPECT_EQ(LabTools.MenuPreviousProc, MainWndProc);
  // A screen puts its own procedure on top of the overlay's.
  ShowStep(1);
  // The screen's procedure goes on top and remembers the overlay's as its previous one.
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), Procedure(MessageWindowProc));
  EXPECT_EQ(State.PreviousWndProc, LayoutOverlayProc);
}

TEST_F(ExperimenterMenuTest, TearDownPutsBackWhatEachFoundInReverseOrder) {
  const HMENU menu = LabTools.ExperimenterMenu;
  const HMENU gotoMenu = LabTools.GotoMenu;
  const HDC canvas = LabTools.OverlayCanvas;

  // Removing the overlay takes out "Layout" and its separator, deletes the canvas and puts back
  // the menu's procedure.
  DestroyLayoutOverlay();
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), Procedure(ExperimenterMenuProc));
  ASSERT_EQ(GetMenuItemCount(menu), 3) << "\"Layout\" and its separator stay";
  EXPECT_EQ(ItemAt(menu, 0).Text, "Goto ...");
  EXPECT_EQ(ItemAt(menu, 1).Type, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(ItemAt(menu, 2).Text, "Exit");
  EXPECT_EQ(GetObjectType(canvas), 0u) << "the canvas was not deleted";

  // Removing the menu destroys it with its Goto submenu and puts back the main procedure.
  DestroyExperimenterMenu();
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), Procedure(MainWndProc));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(gotoMenu));

  // Set up again as at window creation, for the tests that follow.
  CreateExperimenterMenu();
  CreateLayoutOverlay();
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), Procedure(LayoutOverlayProc));
  EXPECT_EQ(GetMenuItemCount(LabTools.ExperimenterMenu), 5);
}

// Each Goto id is 65436 plus the step index: steps 0, 1, 3 and 4 give 65436, 65437, 65439 and
// 65440.
TEST_F(ExperimenterMenuTest, GotoListsTheScreensOfTheSequenceByIndex) {
  ShowStep(1);
  std::vector<MenuItem> items;
  WalkMenu({Click(LabTools.ExperimenterMenu, kGotoPosition),
            LookAndClose(LabTools.GotoMenu, [&] { items = GotoItems(); })});

  // No item for the steps without a record (2 and 5); their ids stay unused.
  struct Expected {
    UINT Id;
    const char* Text;
    bool NewColumn;
  };
  const Expected expected[] = {
      {65436, "Chooser", false},
      {65437, "First message", false},
      {65439, "Second column", true},
      {65440, "Last message", false},
  };
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].Text);
    EXPECT_EQ(items[i].Id, expected[i].Id);
    EXPECT_EQ(items[i].Text, expected[i].Text);
    EXPECT_EQ((items[i].Type & MFT_MENUBREAK) != 0, expected[i].NewColumn);
  }
  // The last Goto id is that of the last step with a record, 4, not of the stop step.
  EXPECT_EQ(LabTools.LastGotoId, 65440u);
  // With the first message shown Goto can be opened.
  EXPECT_FALSE(GotoState() & MF_GRAYED);
}

TEST_F(ExperimenterMenuTest, TheScreenBeingShownCarriesTheRadioMark) {
  for (const int32_t index : {1, 3, 4}) {
    SCOPED_TRACE(index);
    ShowStep(index);
    std::vector<MenuItem> items;
    WalkMenu({Click(LabTools.ExperimenterMenu, kGotoPosition),
              LookAndClose(LabTools.GotoMenu, [&] { items = GotoItems(); })});
    ASSERT_EQ(items.size(), 4u);
    for (const MenuItem& item : items) {
      // The marked item is the shown step's: step 3 is id 65436 + 3 = 65439.
      const bool marked = item.Id == 65436u + static_cast<UINT>(index);
      EXPECT_EQ((item.State & MFS_CHECKED) != 0, marked) << item.Text;
      if (marked) {
        EXPECT_TRUE(item.Type & MFT_RADIOCHECK) << item.Text;
      }
    }
    // Ends the screen and drops the NextScreen timer so the next ShowStep starts from its own
    // index, not from the one after.
    SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
    KillTimer(State.MainWindow, TimerId(NextScreen));
  }
}

// While step 0, the chooser, is shown, Goto cannot be used.
TEST_F(ExperimenterMenuTest, GotoIsGrayedWhileTheChooserIsShown) {
  ShowStep(0);
  UINT gotoState = 0;
  bool submenuOpened = false;
  WalkMenu({[&] {
              if (MenuWindowOf(LabTools.ExperimenterMenu) == nullptr) return false;
              gotoState = GotoState();
              return ClickMenuItem(LabTools.ExperimenterMenu, kGotoPosition);
            },
            [] {
              // The sentinel is queued after the click, so seeing it later means the menu loop has
              // already handled the click.
              SendSentinel();  // the menu's loop takes the click first
              return true;
            },
            [&] {
              // Any opening of the submenu is remembered across the retries until the sentinel
              // shows the click was handled.
              submenuOpened = submenuOpened || MenuWindowOf(LabTools.GotoMenu) != nullptr;
              if (!SentinelSeen()) return false;
              EndMenu();
              return true;
            }});
  EXPECT_TRUE(gotoState & MF_GRAYED);
  EXPECT_FALSE(submenuOpened) << "a grayed \"Goto ...\" opened its submenu";
  // The grayed click left the chooser in place.
  EXPECT_TRUE(Shows(Chooser));
}

// NextScreenIndex 1 means step 0 is shown; when only step 0 has a record there is nothing to jump
// to.
TEST_F(ExperimenterMenuTest, GotoIsGrayedOnTheFirstScreenAndWhenNoScreenFollowsTheFirst) {
  struct Case {
    const char* Name;
    int32_t NextScreenIndex;
    bool OnlyFirstHasARecord;
    bool Grayed;
  };
  const Case cases[] = {
      {"the chooser shown", 1, false, true},
      {"a later screen shown", 2, false, false},
      {"the last screen shown", 5, false, false},
      {"nothing after the first screen", 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // With steps 1, 3 and 4 made pass steps only the chooser keeps a record; this is the last
    // case, so no later case sees the change.
    if (c.OnlyFirstHasARecord) {
      TestSequence[1] = {PassStep, nullptr};
      TestSequence[3] = {PassStep, nullptr};
      TestSequence[4] = {PassStep, nullptr};
    }
    State.NextScreenIndex = c.NextScreenIndex;
    const HMENU previous = LabTools.GotoMenu;
    // Called directly, outside an opening of the menu: it must destroy the old submenu and hang
    // the new one on the Goto item.
    BuildGotoMenu();
    EXPECT_FALSE(IsMenu(previous)) << "the replaced submenu was left behind";
    EXPECT_NE(LabTools.GotoMenu, previous);
    EXPECT_EQ(ItemAt(LabTools.ExperimenterMenu, kGotoPosition).Submenu, LabTools.GotoMenu);
    EXPECT_EQ((GotoState() & MF_GRAYED) != 0, c.Grayed);
    EXPECT_EQ(GetMenuItemCount(LabTools.GotoMenu), c.OnlyFirstHasARecord ? 1 : 4);
  }
  // Put back to the start so the fixture's state is as a fresh test expects.
  State.NextScreenIndex = 0;
}

TEST_F(ExperimenterMenuTest, GotoSkipsTheShownScreenAndGoesOnFromTheChosenOne) {
  ShowStep(1);
  const DWORD shown = GetTickCount();
  Pump(100);
  // Position 2 of the submenu is step 3, as steps 2 and 5 have no item.
  WalkMenu({Click(LabTools.ExperimenterMenu, kGotoPosition), Click(LabTools.GotoMenu, 2)});  // "Second column"
  ASSERT_TRUE(PumpUntil(Gone, 2000)) << "the shown screen was not skipped";
  const DWORD skipped = GetTickCount();
  // The skipped screen gets SKIPPED_ANSWER and the time it was shown: at least the 100 ms pumped,
  // at most the measured time with 20 ms to spare.
  EXPECT_EQ(Word(708), SKIPPED_ANSWER);
  EXPECT_GE(Word(712), 90u);
  EXPECT_LE(Word(712), skipped - shown + 20);

  ASSERT_TRUE(PumpUntil([] { return Shows(SecondColumn); }, 3000)) << "the chosen screen did not follow";
  // One past step 3, the chosen screen, and the pass step at 2 was jumped over.
  EXPECT_EQ(State.NextScreenIndex, 4);
  EXPECT_EQ(passes, 0) << "the step between was run";

  // The sequence goes on from the chosen screen.
  ClickScreen(Background(), /*ctrl=*/true);
  ASSERT_TRUE(PumpUntil([] { return Shows(Last); }, 3000));
  EXPECT_EQ(Word(716), SKIPPED_ANSWER);
  EXPECT_EQ(Word(724), 0u);
}

// Jumping to the screen being shown ends it and shows it again, and its time keeps adding up.
TEST_F(ExperimenterMenuTest, AJumpToTheShownScreenShowsItAgainAndAddsItsTime) {
  ShowStep(1);
  const DWORD shown = GetTickCount();
  Pump(600);
  WalkMenu({Click(LabTools.ExperimenterMenu, kGotoPosition), Click(LabTools.GotoMenu, 1)});  // "First message"
  ASSERT_TRUE(PumpUntil(Gone, 2000));
  EXPECT_EQ(Word(708), SKIPPED_ANSWER);
  const uint32_t firstTime = Word(712);
  // At least the 600 ms pumped, with 10 ms to spare.
  EXPECT_GE(firstTime, 590u);

  ASSERT_TRUE(PumpUntil([] { return Shows(First); }, 3000)) << "the screen was not shown again";
  EXPECT_EQ(State.NextScreenIndex, 2);
  Pump(300);
  ClickScreen(Background(), /*ctrl=*/true);
  ASSERT_TRUE(PumpUntil(Gone, 2000));
  const DWORD ended = GetTickCount();
  // The second showing adds at least the 300 ms pumped, so the stored time is a sum, not the last
  // showing alone.
  EXPECT_GE(Word(712), firstTime + 290) << "the second showing's time was not added";
  EXPECT_LE(Word(712), ended - shown);

  // Then the step after it: the pass step and the next screen.
  ASSERT_TRUE(PumpUntil([] { return Shows(SecondColumn); }, 3000));
  // After the jump the sequence goes on normally from step 1, so the pass step at 2 runs once.
  EXPECT_EQ(passes, 1);
}

// The screen ends while the submenu is open; the choice must still jump, not let the sequence run
// on to step 2.
TEST_F(ExperimenterMenuTest, AChoiceInTheGapStartsTheChosenScreen) {
  ShowStep(1);
  WalkMenu({Click(LabTools.ExperimenterMenu, kGotoPosition), [] {
              if (MenuWindowOf(LabTools.GotoMenu) == nullptr) return false;
              // The screen ends while the menu is open: the choice arrives in the gap.
              SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
              return true;
            },
            Click(LabTools.GotoMenu, 3)});  // "Last message"
  EXPECT_EQ(Word(708), SKIPPED_ANSWER);
  ASSERT_TRUE(PumpUntil([] { return Shows(Last); }, 3000)) << "the chosen screen did not follow the gap";
  EXPECT_EQ(State.NextScreenIndex, 5);
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(Word(716), 0u) << "a screen between was shown";
}

// A right click in the edit field must not open the experimenter menu or end the screen.
TEST_F(ExperimenterMenuTest, ARightClickInAnEditFieldOpensTheFieldsOwnMenu) {
  static constexpr TextEntryRecord Entry = {{"Entry", NEVER, "Continue\0" "Your age:\n\0" " \0"}, {732}, {760}, 20, 0};
  TestSequence[1] = {TextEntryScreen, &Entry};
  ShowStep(1);
  const HWND field = Slot(2);
  ASSERT_NE(field, nullptr);
  const HMENU gotoBefore = LabTools.GotoMenu;
  HMENU opened = nullptr;
  RunMenuSteps({[&] {
    const HWND window = MenuWindowOf(nullptr);
    if (window == nullptr) return false;
    // Asks the open menu window for its menu handle, to compare it with the experimenter menu.
    opened = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0));
    EndMenu();
    return true;
  }});
  RightClickScreen(CentreOf(field));
  ASSERT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
  ASSERT_TRUE(MenuStepsDone()) << "no menu opened";
  EXPECT_NE(opened, LabTools.ExperimenterMenu);
  // The Goto submenu is rebuilt when the experimenter menu opens, so an unchanged handle shows it
  // did not open.
  EXPECT_EQ(LabTools.GotoMenu, gotoBefore) << "the experimenter menu was built";
  EXPECT_EQ(State.CurrentRecord, &Entry);
  EXPECT_NE(State.ControlSlots[0].Window, nullptr) << "the screen ended";
}

// The menu key and WM_CONTEXTMENU with x = y = -1 give no click point, so the menu must open at
// the mouse cursor, as a right click there does.
TEST_F(ExperimenterMenuTest, AMenuAskedForFromTheKeyboardOpensAtTheMouseCursor) {
  POINT cursor{300, 250};
  ClientToScreen(State.MainWindow, &cursor);
  struct Case {
    const char* Name;
    std::function<void()> Open;
  };
  const Case cases[] = {
      {"right click", [&] { RightClickScreen(cursor); }},
      {"the menu key", [] { PressKey(VK_APPS); }},
      {"x = y = -1", [] { PostMessageA(State.MainWindow, WM_CONTEXTMENU, 0, -1); }},
      {"x = y = -1 in the low 32 bits only",
       [] { PostMessageA(State.MainWindow, WM_CONTEXTMENU, 0, static_cast<LPARAM>(0xFFFFFFFFu)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MoveMouseTo(cursor);
    ASSERT_TRUE(PumpUntilInputHandled());  // the move is handled before the menu opens
    RECT opened{};
    RunMenuSteps({LookAndClose(LabTools.ExperimenterMenu,
                               [&] { GetWindowRect(MenuWindowOf(LabTools.ExperimenterMenu), &opened); })});
    c.Open();
    ASSERT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
    ASSERT_TRUE(MenuStepsDone());
    // The menu's top-left corner is at the cursor.
    EXPECT_EQ(opened.left, cursor.x);
    EXPECT_EQ(opened.top, cursor.y);
  }
}

}  // namespace
