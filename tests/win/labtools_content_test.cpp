// The experimenter menu over the study's own sequences: condition 3, with
// real right clicks and real clicks on the menu.
#include <string>
#include <vector>

#include "engine/sequencer.h"
#include "harness.h"
#include "labtools/labtools.h"
#include "results/record_layout.h"

namespace {

// Tests the experimenter menu against condition 3's own screen sequence. ShowStep builds a chosen
// screen by setting the condition word and the next screen index and firing the NextScreen timer;
// WalkMenu then opens the menu with a real right click and runs queued steps on it. GotoItems and
// GotoPositionOf read back the Goto submenu by position and by id, so the tests can check its
// entries, the checked current screen, its graying on the chooser, and a jump that records the
// current screen as skipped.
constexpr UINT kGotoPosition = 2;
// Words are 4 bytes apart, so the second statement's answer is read at kThermoRelativeAnswers + 4.
constexpr uint32_t kThermoRelativeAnswers = 25212;  // two items, one word each

// One Goto submenu entry as read back by GotoItems: its command id, MFT type flags, MFS state
// flags and text.
struct GotoItem {
  UINT Id;
  UINT Type;
  UINT State;
  std::string Text;
};

class LabContentTest : public ScreenTest {
 protected:
  // Runs `condition`'s sequence from `index` until that screen is built.
  void ShowStep(uint32_t condition, int32_t index) {
    State.Results.SetWord(RecordLayout::ConditionNumber, condition);
    State.NextScreenIndex = index;
    SetTimer(State.MainWindow, TimerId(NextScreen), 0, NextScreen);
    // The index having advanced by one, with slot 0 holding a window, means the screen at `index`
    // was built; ShowStep(3, 21) shows ConditionTable[3][21].
    ASSERT_TRUE(PumpUntil([index] { return State.NextScreenIndex == index + 1 && State.ControlSlots[0].Window != nullptr; }, 5000));
  }

  static const ScreenRecord* RecordAt(uint32_t condition, int32_t index) { return ConditionTable[condition][index].Record; }

  // Opens the menu with a real right click on the background and runs `steps`.
  void WalkMenu(std::vector<std::function<bool()>> steps) {
    // A point 20 pixels inside the stage's top-right corner, away from the controls, turned into
    // screen coordinates for the click.
    POINT p{State.Stage.X + State.Stage.Width - 20, State.Stage.Y + 20};
    ClientToScreen(State.MainWindow, &p);
    // The steps are registered before the right click so they are ready once the menu opens.
    RunMenuSteps(std::move(steps));
    RightClickScreen(p);
    ASSERT_TRUE(PumpUntil([] { return !MenuStepsRunning(); }, 10000));
    // A timeout alone does not pass: the steps must also have finished.
    ASSERT_TRUE(MenuStepsDone());
    // The chosen command is posted, so it is handled before the sentinel.
    ASSERT_TRUE(PumpUntilInputHandled());
  }

  static std::function<bool()> ClickGoto() {
    return [] { return ClickMenuItem(LabTools.ExperimenterMenu, kGotoPosition); };
  }

  static std::vector<GotoItem> GotoItems() {
    std::vector<GotoItem> items;
    for (int i = 0; i < GetMenuItemCount(LabTools.GotoMenu); ++i) {
      char text[128] = {};
      MENUITEMINFOA info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      info.dwTypeData = text;
      info.cch = sizeof text;
      // The TRUE reads by position; the result is not checked, so a failed read leaves a zeroed id
      // and an empty text.
      GetMenuItemInfoA(LabTools.GotoMenu, static_cast<UINT>(i), TRUE, &info);
      items.push_back({info.wID, info.fType, info.fState, text});
    }
    return items;
  }

  // Returns the Goto position holding `id`, or -1 when no entry has it.
  static int GotoPositionOf(UINT id) {
    for (int i = 0; i < GetMenuItemCount(LabTools.GotoMenu); ++i)
      if (GetMenuItemID(LabTools.GotoMenu, i) == id) return i;
    return -1;
  }
};

TEST_F(LabContentTest, GotoListsTheFortyOneScreensOfConditionThree) {
  ShowStep(3, 21);
  ASSERT_STREQ(State.CurrentRecord->Title, "Thermo (relative)");
  std::vector<GotoItem> items;
  WalkMenu({ClickGoto(), [&] {
              if (MenuWindowOf(LabTools.GotoMenu) == nullptr) return false;
              items = GotoItems();
              EndMenu();
              return true;
            }});

  // Ids 65436 to 65475 and 65477: none for the saving step (index 40,
  // 65476) and the closing step (index 42, 65478).
  std::vector<UINT> expectedIds;
  for (UINT id = 65436; id <= 65475; ++id) expectedIds.push_back(id);
  expectedIds.push_back(65477);
  ASSERT_EQ(items.size(), 41u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].Text);
    EXPECT_EQ(items[i].Id, expectedIds[i]);
    // An id minus 65436 is the screen's index in the sequence; 65457 is index 21, the screen
    // ShowStep showed.
    EXPECT_EQ(items[i].Text, RecordAt(3, static_cast<int32_t>(items[i].Id - 65436))->Title);
    EXPECT_FALSE(items[i].Type & MFT_MENUBREAK) << "the submenu has one column";
    // Only the screen being shown is marked.
    EXPECT_EQ((items[i].State & MFS_CHECKED) != 0, items[i].Id == 65457u);
  }
  struct Known {
    UINT Id;
    const char* Title;
  };
  // Each known title is found by id rather than by order, so the check does not depend on the list
  // above.
  for (const Known& k : {Known{65436, "Experimental condition"}, Known{65437, "General introduction"},
                         Known{65457, "Thermo (relative)"}, Known{65460, "Thermo (Muslims)"},
                         Known{65461, "Thermo (Norwegians)"}, Known{65477, "Goodbye screen"}}) {
    const int position = GotoPositionOf(k.Id);
    ASSERT_GE(position, 0) << k.Title;
    EXPECT_EQ(items[static_cast<size_t>(position)].Text, k.Title);
  }
  EXPECT_FALSE(GetMenuState(LabTools.ExperimenterMenu, kGotoPosition, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(LabContentTest, ChoosingThermoMuslimsDuringThermoRelativeSkipsItAndGoesOnFromThere) {
  ShowStep(3, 21);
  ASSERT_STREQ(State.CurrentRecord->Title, "Thermo (relative)");
  // The first statement is on the screen once its scale can be clicked.
  ASSERT_TRUE(PumpUntil([] { return IsWindowEnabled(State.ControlSlots[5].Window) != FALSE; }, 5000));
  WalkMenu({ClickGoto(), [] {
              // 65460 is index 24, three screens past the one shown.
              const int position = GotoPositionOf(65460);  // "Thermo (Muslims)"
              return position >= 0 && ClickMenuItem(LabTools.GotoMenu, static_cast<UINT>(position));
            }});
  // Slot 0's text clearing marks the Thermo (relative) screen as left.
  ASSERT_TRUE(PumpUntil([] { return State.ControlSlots[0].Text == nullptr; }, 3000)) << "not skipped";
  EXPECT_EQ(Word(kThermoRelativeAnswers), SKIPPED_ANSWER);

  // An index of 25 means index 24 was built, so indices 22 and 23 were passed over.
  ASSERT_TRUE(PumpUntil([] { return State.NextScreenIndex == 25 && State.ControlSlots[0].Window != nullptr; }, 3000));
  EXPECT_EQ(State.CurrentRecord, RecordAt(3, 24));
  EXPECT_STREQ(State.CurrentRecord->Title, "Thermo (Muslims)");
  EXPECT_EQ(Word(kThermoRelativeAnswers + 4), 0u) << "the second statement was never shown";

  // Then the screen after it.
  SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  // Skipping from the jump target reaches index 25, so the sequence goes on from there.
  ASSERT_TRUE(PumpUntil([] { return State.NextScreenIndex == 26 && State.ControlSlots[0].Window != nullptr; }, 3000));
  EXPECT_EQ(State.CurrentRecord, RecordAt(3, 25));
  EXPECT_STREQ(State.CurrentRecord->Title, "Thermo (Norwegians)");
}

TEST_F(LabContentTest, GotoIsGrayedOnTheStudysChooser) {
  ShowStep(0, 0);
  ASSERT_STREQ(State.CurrentRecord->Title, "Experimental condition");
  UINT gotoState = 0;
  std::vector<GotoItem> items;
  WalkMenu({[&] {
    if (MenuWindowOf(LabTools.ExperimenterMenu) == nullptr) return false;
    gotoState = GetMenuState(LabTools.ExperimenterMenu, kGotoPosition, MF_BYPOSITION);
    items = GotoItems();
    EndMenu();
    return true;
  }});
  EXPECT_TRUE(gotoState & MF_GRAYED);
  // Condition 0's sequence has only the chooser, so Goto lists just id 65436.
  ASSERT_EQ(items.size(), 1u) << "condition 0 holds the chooser alone";
  EXPECT_EQ(items[0].Id, 65436u);
}

}  // namespace
