// The saving step against file systems that refuse it: a read-only folder
// and a disk that fills up. tests/save-mounts.sh mounts them (it needs root)
// and passes their paths in the environment.
#include "engine/sequencer.h"
#include "program_process.h"
#include "save_test_support.h"

namespace {

using namespace save_test;

std::string FromEnvironment(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? value : "";
}

class SaveMountTest : public SaveTest {
 protected:
  void SetUp() override {
    readOnly_ = FromEnvironment("IATSTUDY_TEST_READONLY_FOLDER");
    full_ = FromEnvironment("IATSTUDY_TEST_FULL_FOLDER");
    if (readOnly_.empty() || full_.empty()) {
      const std::string reason = FromEnvironment("IATSTUDY_TEST_NO_MOUNTS");
      GTEST_SKIP() << "no test file systems: "
                   << (reason.empty() ? "run the program through tests/save-mounts.sh" : reason);
    }
    SaveTest::SetUp();
    EmptyFullDisk();
  }
  void TearDown() override {
    if (full_.empty()) return;
    SaveTest::TearDown();
    EmptyFullDisk();
  }

  void EmptyFullDisk() {
    for (const char* name : {"results.bin", "results.txt", "probe"}) DeleteFileA(Join(full_, name).c_str());
  }

  std::string readOnly_, full_;
};

// The start folder's results.bin is held unshared, so the first attempt fails with a sharing
// violation; the first browser answer is the read-only folder, which fails with access denied, and
// the second answer, chosen, takes both files.
TEST_F(SaveMountTest, AFolderThatCannotBeWrittenIsRefusedUntilOneCanBe) {
  const std::string start = NewFolder("start"), chosen = NewFolder("chosen");
  // Share mode 0 keeps the step from opening results.bin in start for as long as this handle is
  // open.
  winapi::Handle held(
      CreateFileA(Join(start, "results.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held);
  const std::vector<Dialog> dialogs = Save(start, {readOnly_, chosen});
  // The handle stays open through the whole step, so every attempt on start meets the same
  // refusal.
  held.Close();

  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_SHARING_VIOLATION)), FolderBrowser(),
                             ErrorBox(SystemText(ERROR_ACCESS_DENIED)), FolderBrowser()}))
      << Describe(dialogs);
  // After saving into chosen, the step returns to the folder it started in.
  EXPECT_EQ(CurrentFolder(), WithSlash(start));
  EXPECT_FALSE(Exists(Join(readOnly_, "results.bin")));
  EXPECT_FALSE(Exists(Join(readOnly_, "results.txt")));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.bin")) == AsSaved(typed_));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
}

// Two earlier records are already in results.bin, and the step must leave exactly those bytes
// after its own write fails partway.
TEST_F(SaveMountTest, ADiskFullDuringResultsBinKeepsNoPartOfTheRecord) {
  const std::string chosen = NewFolder("chosen");
  // Two different fill bytes, so a change to either earlier record shows in the comparison.
  const std::string earlier = std::string(L::RecordSize, '\x11') + std::string(L::RecordSize, '\x22');
  ASSERT_TRUE(WriteWholeFile(Join(full_, "results.bin"), earlier));
  {
    // The disk now takes part of one more record and says the write went
    // well: the case a writer that trusts WriteFile's result gets wrong.
    const std::string probe = Join(full_, "probe");
    winapi::Handle file(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    // Clearing the last error first means error reads 0 only when WriteFile set none, which is the
    // short write reported as success that the test depends on.
    SetLastError(0);
    const BOOL ok = WriteFile(file.Get(), typed_.data(), L::RecordSize, &written, nullptr);
    const DWORD error = GetLastError();
    file.Close();
    DeleteFileA(probe.c_str());
    // Any other behaviour of the mounted disk stops the test here instead of letting it pass for
    // the wrong reason.
    ASSERT_TRUE(ok && written > 0 && written < L::RecordSize && error == 0)
        << "the test disk no longer gives a short write that reports success (ok " << ok << ", " << written
        << " bytes, error " << error << ")";
  }

  // The first attempt is in full_ and the only browser answer is chosen.
  const std::vector<Dialog> dialogs = Save(full_, {chosen});

  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_DISK_FULL)), FolderBrowser()})) << Describe(dialogs);
  // A SystemText that gave the same text for both codes would let a box with no error in it match
  // the expected one.
  EXPECT_NE(SystemText(ERROR_DISK_FULL), SystemText(ERROR_SUCCESS));
  EXPECT_EQ(CurrentFolder(), WithSlash(full_));
  const std::string kept = ReadFile(Join(full_, "results.bin"));
  // Still two records: the part of the new record that the disk took is gone again.
  EXPECT_EQ(kept.size(), 2 * L::RecordSize);
  EXPECT_TRUE(kept == earlier) << "the earlier records changed";
  // The step stops after results.bin fails, so results.txt is never created in full_.
  EXPECT_FALSE(Exists(Join(full_, "results.txt")));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.bin")) == AsSaved(typed_));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
}

TEST_F(SaveMountTest, ADiskFullDuringResultsTxtKeepsNoPartOfTheText) {
  const std::string chosen = NewFolder("chosen");
  // A single earlier record, so the disk has room for one more record in results.bin but not for
  // the text record.
  const std::string earlier(L::RecordSize, '\x33');
  ASSERT_TRUE(WriteWholeFile(Join(full_, "results.bin"), earlier));

  const std::vector<Dialog> dialogs = Save(full_, {chosen});

  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_DISK_FULL)), FolderBrowser()})) << Describe(dialogs);
  EXPECT_EQ(CurrentFolder(), WithSlash(full_));
  // results.bin had room for this record; results.txt did not, and is as
  // empty as before the step.
  const std::string bin = ReadFile(Join(full_, "results.bin"));
  EXPECT_EQ(bin.size(), 2 * L::RecordSize);
  EXPECT_TRUE(bin == earlier + AsSaved(typed_));
  EXPECT_EQ(ReadFile(Join(full_, "results.txt")), "");
  // results.bin was saved in full_, so the chosen folder gets only the text record.
  EXPECT_FALSE(Exists(Join(chosen, "results.bin")));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
}

// Screen ends in a read-only working folder must show nothing to the participant; the saving step
// there still refuses the folder and uses the chosen one.
TEST_F(SaveMountTest, AWorkingFolderThatCannotBeWrittenGetsNoCopyAndTheRunGoesOnAsBefore) {
  const std::string chosen = NewFolder("chosen");
  SetCurrentDirectoryA(readOnly_.c_str());
  std::vector<Dialog> seen;
  {
    // No answers and chosen as the fallback: any dialog that shows up is answered and recorded, so
    // seen lists everything the participant would have met.
    DialogAnswerer user({}, chosen);
    ShowAndSkipAScreen();
    ShowAndSkipAScreen();
    user.Stop();
    seen = user.Seen();
  }
  EXPECT_TRUE(seen.empty()) << "the participant saw " << Describe(seen);
  // The skip still stores its answer even though no copy could be written.
  EXPECT_EQ(Word(L::IntroAnswer), SKIPPED_ANSWER);

  // The saving step asks for another folder exactly as it always has.
  const std::string typed = RecordBytes();
  const std::vector<Dialog> dialogs = Save(readOnly_, {chosen});
  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_ACCESS_DENIED)), FolderBrowser()})) << Describe(dialogs);
  EXPECT_TRUE(ReadFile(Join(chosen, "results.bin")) == AsSaved(typed));
  EXPECT_TRUE(ReadFile(Join(chosen, "results.txt")) == TextRecord());
  // Neither folder is left with an unfinished file.
  EXPECT_TRUE(IncompleteFiles(readOnly_).empty());
  EXPECT_TRUE(IncompleteFiles(chosen).empty());
}

// Fills the disk to the last byte it takes.
void FillDisk(const std::string& path) {
  const winapi::Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // Without a file the disk is left as it is, and the test's later checks report the difference.
  if (!file) return;
  const std::string chunk(512, '\x44');
  DWORD written = 0;
  while (WriteFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
         written == chunk.size()) {
  }
}

// Screen ends keep one copy of the record in the working folder; when the disk cannot take an
// update whole, the previous whole copy must stay, with no temporary file left beside it.
TEST_F(SaveMountTest, ACopyTheDiskCannotTakeWholeLeavesTheLastWholeOne) {
  SetCurrentDirectoryA(full_.c_str());
  ShowAndSkipAScreen();
  // The first screen's end leaves exactly one such file.
  const std::vector<std::string> copies = IncompleteFiles(full_);
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = Join(full_, copies[0].c_str());
  const std::string whole = RecordBytes();
  ASSERT_TRUE(ReadFile(copy) == whole);

  // Filling the disk now means the update at the next screen's end cannot be written whole.
  FillDisk(Join(full_, "probe"));
  // A new value makes the record differ from whole, which the next assertion confirms.
  State.Results.SetWord(L::Part1Answer, 1);  // what the next screen stored
  ShowAndSkipAScreen();
  ASSERT_NE(RecordBytes(), whole);
  EXPECT_TRUE(ReadFile(copy) == whole) << "the copy is no longer the last whole record";
  // The same file list means the failed update left no temporary file.
  EXPECT_EQ(IncompleteFiles(full_), copies) << "a temporary file was left behind";

  // With room again, the next screen's end brings the copy up to date.
  DeleteFileA(Join(full_, "probe").c_str());
  // Another value again, so the update that now fits is visible in the copy.
  State.Results.SetWord(L::Part1Answer, 2);
  ShowAndSkipAScreen();
  EXPECT_TRUE(ReadFile(copy) == RecordBytes());
}

}  // namespace
