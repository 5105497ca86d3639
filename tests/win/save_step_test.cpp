// The saving step on real Win32: both results files, appending, and a file
// another program holds open, with the user played from a second thread.
#include <cstdio>

#include "engine/sequencer.h"
#include "save_test_support.h"

namespace {

using namespace save_test;

// Another process that holds a file open without sharing until told to let
// go: this test program started again with --hold-unshared.
class FileHolder {
 public:
  // The tag of process id and tick count makes the event names unique to this holder. The test
  // program is started again with the path and both names, and holding_ becomes true only when the
  // held event is signalled before the child exits or 20 seconds pass.
  explicit FileHolder(const std::string& path) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    const std::string heldName = "iatstudy-held-" + tag, releaseName = "iatstudy-release-" + tag;
    held_.Reset(CreateEventA(nullptr, TRUE, FALSE, heldName.c_str()));
    release_.Reset(CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str()));
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = program;
    // The program path is quoted in case it holds spaces.
    command.insert(0, 1, '"');
    command += "\" --hold-unshared \"" + path + "\" " + heldName + " " + releaseName;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      // The thread handle is only kept so that it gets closed.
      const winapi::Handle thread(started.hThread);
      process_.Reset(started.hProcess);
      const HANDLE waits[2] = {held_.Get(), process_.Get()};
      const WaitStep step("the holder's hold", 20000);
      // WAIT_OBJECT_0 is the held event, the first entry; a child that ends first, for example
      // because it could not open the file, leaves holding_ false.
      holding_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    }
  }
  // Signals the release even when no child started, then waits for the child to end so the file is
  // free before the test's folders are removed.
  ~FileHolder() {
    SetEvent(release_.Get());
    if (process_) {
      const WaitStep step("the holder's end", 20000);
      WaitForSingleObject(process_.Get(), 20000);
    }
  }
  bool Holding() const { return holding_; }

 private:
  winapi::Handle held_;
  winapi::Handle release_;
  winapi::Handle process_;
  bool holding_ = false;
};

// Runs in the child: share mode 0 locks the file, OPEN_ALWAYS creates it if missing, and failure
// returns 2 before held is signalled.
int HoldUnshared(const char* path, const char* heldName, const char* releaseName) {
  const winapi::Handle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!file) return 2;
  const winapi::Handle held(OpenEventA(EVENT_MODIFY_STATE, FALSE, heldName));
  const winapi::Handle release(OpenEventA(SYNCHRONIZE, FALSE, releaseName));
  // Held is signalled only after the file is open, so Holding() true means the lock is already in
  // place.
  SetEvent(held.Get());
  // The child waits at most 60 seconds for release; the file closes when it returns.
  WaitForSingleObject(release.Get(), 60000);
  return 0;
}

class SaveStepTest : public SaveTest {};

TEST_F(SaveStepTest, WritesBothFilesAndTheNextStepFollowsWithoutAGap) {
  const std::string start = NewFolder("start");
  // Kept to compare after the step.
  const LONG_PTR procedure = GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC);
  const DWORD before = GetTickCount();

  const std::vector<Dialog> dialogs = Save(start);
  const DWORD after = GetTickCount();

  EXPECT_TRUE(dialogs.empty()) << Describe(dialogs);
  // Unsigned subtraction: with before 1000, after 1300 and saveTick 1100, 100 ≤ 300 passes; a
  // saveTick below before wraps to a huge value and fails.
  const DWORD saveTick = Word(L::SaveTick);
  EXPECT_LE(saveTick - before, after - before) << "SaveTick is stamped by the step";
  // EndScreen would leave 500 ms before the next step.
  EXPECT_LT(StopTick() - saveTick, 450u);
  EXPECT_EQ(GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), procedure) << "the step installs no procedure";
  // An empty first control slot shows that no control was created.
  EXPECT_EQ(State.ControlSlots[0].Text, nullptr) << "the step creates no controls";
  EXPECT_EQ(CurrentFolder(), WithSlash(start));

  // results.bin: the record byte for byte, texts as typed, SaveTick stamped.
  const std::string bin = ReadFile(Join(start, "results.bin"));
  ASSERT_EQ(bin.size(), L::RecordSize);
  EXPECT_TRUE(bin == AsSaved(typed_)) << "results.bin is not the record";
  // The text in results.bin at AgeText is still as typed, line break included.
  EXPECT_STREQ(bin.c_str() + L::AgeText, "2\r\n3");

  // results.txt: the text record, with the line breaks of the texts as bars,
  // in the record itself as well.
  EXPECT_STREQ(State.Results.Text(L::AgeText), "2||3");
  // Each \r and each \n turns into one bar: "2\r\n3" gives "2||3" and "L\xE6rer\n" gives
  // "L\xE6rer|".
  EXPECT_STREQ(State.Results.Text(L::JobText), "L\xE6rer|");
  const std::string text = ReadFile(Join(start, "results.txt"));
  // The fixed part plus the three texts, here 25420 + 14 + 4 + 6 = 25444 bytes.
  EXPECT_EQ(text.size(), 25420u + std::strlen("Service Pack 1") + std::strlen("2||3") + std::strlen("L\xE6rer|"));
  EXPECT_EQ(CountLines(text), kTextRecordLines);
  EXPECT_TRUE(text == TextRecord()) << "results.txt is not the text record";
}

TEST_F(SaveStepTest, EverySaveAppendsAndExistingFilesAreKept) {
  const std::string start = NewFolder("start");
  const std::string earlierBin(L::RecordSize, '\x5A');
  const std::string earlierText = "an earlier run\r\n\r\n";
  ASSERT_TRUE(WriteWholeFile(Join(start, "results.bin"), earlierBin));
  ASSERT_TRUE(WriteWholeFile(Join(start, "results.txt"), earlierText));

  EXPECT_TRUE(Save(start).empty());
  const std::string firstBin = AsSaved(typed_), firstText = TextRecord();
  // A second seed gives a different record to save next.
  FillResults(99);
  const std::string typed = RecordBytes();
  EXPECT_TRUE(Save(start).empty());
  const std::string secondBin = AsSaved(typed), secondText = TextRecord();
  // If both records were equal, the order checks below would prove nothing.
  ASSERT_NE(firstBin, secondBin);
  ASSERT_NE(firstText, secondText);

  const std::string bin = ReadFile(Join(start, "results.bin"));
  // One earlier record plus one for each save.
  ASSERT_EQ(bin.size(), 3 * L::RecordSize);
  EXPECT_TRUE(bin.substr(0, L::RecordSize) == earlierBin);
  EXPECT_TRUE(bin.substr(L::RecordSize, L::RecordSize) == firstBin);
  EXPECT_TRUE(bin.substr(2 * L::RecordSize) == secondBin) << "the second record does not follow the first";
  EXPECT_TRUE(ReadFile(Join(start, "results.txt")) == earlierText + firstText + secondText);
}

TEST_F(SaveStepTest, AResultsTxtHeldByAnotherProgramGoesToTheChosenFolder) {
  const std::string start = NewFolder("start"), chosen = NewFolder("chosen");
  // Content is given so that the test can see it is left untouched.
  ASSERT_TRUE(WriteWholeFile(Join(start, "results.txt"), "held\r\n"));
  std::vector<Dialog> dialogs;
  {
    FileHolder holder(Join(start, "results.txt"));
    ASSERT_TRUE(holder.Holding()) << "the holding process did not start";
    dialogs = Save(start, {chosen});
  }
  // Only results.txt is refused, so one box and one browser.
  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_SHARING_VIOLATION)), FolderBrowser()})) << Describe(dialogs);
  EXPECT_EQ(CurrentFolder(), WithSlash(start)) << "the starting folder is current again";
  // results.bin could be opened and got the record in start.
  EXPECT_EQ(ReadFile(Join(start, "results.bin")).size(), L::RecordSize);
  EXPECT_EQ(ReadFile(Join(start, "results.txt")), "held\r\n");
  EXPECT_FALSE(Exists(Join(chosen, "results.bin")));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
}

// An empty first answer cancels the browser; the step then shows the error from changing to the
// empty path and asks again, and chosen ends it.
TEST_F(SaveStepTest, ACancelledBrowserBringsTheNewReasonAndTheBrowserAgain) {
  const std::string start = NewFolder("start"), chosen = NewFolder("chosen");
  // This time the test itself holds results.bin without sharing.
  winapi::Handle held(
      CreateFileA(Join(start, "results.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held);
  const std::vector<Dialog> dialogs = Save(start, {"", chosen});
  held.Close();

  const std::string cancelled = TextForEmptyFolderChange();
  EXPECT_NE(cancelled, SystemText(ERROR_SHARING_VIOLATION));
  EXPECT_NE(cancelled, SystemText(ERROR_SUCCESS));
  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_SHARING_VIOLATION)), FolderBrowser(), ErrorBox(cancelled), FolderBrowser()}))
      << Describe(dialogs);
  EXPECT_EQ(CurrentFolder(), WithSlash(start));
  // results.bin could not be opened, so both files are in the chosen folder.
  EXPECT_EQ(ReadFile(Join(start, "results.bin")), "");
  EXPECT_FALSE(Exists(Join(start, "results.txt")));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.bin")) == AsSaved(typed_));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
}

}  // namespace

// The program doubles as the process that holds a file open for the test.
int main(int argc, char** argv) {
  // Exactly four arguments after the program name, starting with the flag, make this process the
  // file holder before gtest reads the arguments.
  if (argc == 5 && std::strcmp(argv[1], "--hold-unshared") == 0) return HoldUnshared(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
