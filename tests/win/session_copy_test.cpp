// The copy of the record in progress on real Win32, in this process: made
// when a screen ends once a condition is chosen, replaced whole at every
// screen's end, never over a file of the same name, and deleted by the
// saving step in the folder where it was made.
#include "engine/session_copy.h"
#include "program_process.h"
#include "save_test_support.h"

namespace {

using namespace save_test;

class SessionCopyTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    start_ = NewFolder("start");
    SetCurrentDirectoryA(start_.c_str());
  }
  void TearDown() override {
    SaveTest::TearDown();  // ends the run: the copy goes
  }

  std::string Name(uint32_t attempt) const {
    char name[kSessionCopyNameSize];
    SessionCopyName(State.Results, attempt, name);
    return name;
  }

  std::string start_;
};

TEST_F(SessionCopyTest, MadeOnceAConditionIsChosenAndReplacedWholeAtEveryScreenEnd) {
  State.Results.SetWord(L::ConditionNumber, 0);
  ShowAndSkipAScreen();
  EXPECT_TRUE(IncompleteFiles(start_).empty()) << "a copy before a condition was chosen";
  State.Results.SetWord(L::ConditionNumber, SKIPPED_ANSWER);
  ShowAndSkipAScreen();
  EXPECT_TRUE(IncompleteFiles(start_).empty()) << "a copy for a skipped chooser";

  State.Results.SetWord(L::ConditionNumber, 2);
  for (uint32_t screen = 1; screen <= 3; ++screen) {
    State.Results.SetWord(L::Part1Answer, screen);  // what this screen stored
    ShowAndSkipAScreen();
    EXPECT_EQ(IncompleteFiles(start_), std::vector<std::string>{Name(1)}) << "after screen " << screen;
    EXPECT_TRUE(ReadWholeFile(Join(start_, Name(1).c_str())) == RecordBytes())
        << "the copy is not the record after screen " << screen;
  }
  EXPECT_TRUE(IncompleteFiles(NewFolder("elsewhere")).empty());
  EXPECT_FALSE(Exists(Join(start_, "results.bin")));
}

TEST_F(SessionCopyTest, ANameInUseIsNeverOverwrittenTheCopyTakesTheNextSuffix) {
  ASSERT_TRUE(WriteWholeFile(Join(start_, Name(1).c_str()), "an earlier run"));
  ASSERT_TRUE(WriteWholeFile(Join(start_, Name(2).c_str()), "another earlier run"));
  ShowAndSkipAScreen();
  EXPECT_EQ(ReadWholeFile(Join(start_, Name(1).c_str())), "an earlier run");
  EXPECT_EQ(ReadWholeFile(Join(start_, Name(2).c_str())), "another earlier run");
  EXPECT_TRUE(ReadWholeFile(Join(start_, Name(3).c_str())) == RecordBytes());
  EXPECT_EQ(IncompleteFiles(start_).size(), 3u);

  DiscardSessionCopy();
  EXPECT_FALSE(Exists(Join(start_, Name(3).c_str())));
  EXPECT_EQ(ReadWholeFile(Join(start_, Name(1).c_str())), "an earlier run") << "only the run's own copy goes";
  DeleteFileA(Join(start_, Name(1).c_str()).c_str());
  DeleteFileA(Join(start_, Name(2).c_str()).c_str());
}

TEST_F(SessionCopyTest, TheSavingStepDeletesTheCopyWhereItWasMadeAndNoLaterScreenMakesOne) {
  ShowAndSkipAScreen();
  ASSERT_EQ(IncompleteFiles(start_).size(), 1u);

  // results.bin cannot be opened in the starting folder: the step moves to
  // a folder the user picks, and the copy still goes from where it was made.
  const std::string chosen = NewFolder("chosen");
  winapi::Handle held(
      CreateFileA(Join(start_, "results.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held);
  const std::string typed = RecordBytes();
  const std::vector<Dialog> dialogs = Save(start_, {chosen});
  held.Close();
  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_SHARING_VIOLATION)), FolderBrowser()})) << Describe(dialogs);
  EXPECT_TRUE(ReadFile(Join(chosen, "results.bin")) == AsSaved(typed));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
  EXPECT_TRUE(IncompleteFiles(start_).empty()) << "the copy outlived the saving step";
  EXPECT_TRUE(IncompleteFiles(chosen).empty());

  ShowAndSkipAScreen();  // the goodbye screen
  EXPECT_TRUE(IncompleteFiles(start_).empty()) << "a copy after the results were saved";
}

}  // namespace
