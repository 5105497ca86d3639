// Sealed saving on real Win32, in this process, with a key pair made here:
// the saving step appends one sealed frame per record to results.sealed and
// writes no plain file, the copy of the record in progress is one sealed
// frame, the session log one sealed piece per append; and the session log,
// plain or sealed, follows the results to a folder the user picks.
#include <algorithm>

#include "engine/sealed_saving.h"
#include "engine/session_copy.h"
#include "engine/session_log.h"
#include "engine/session_log_state.h"
#include "program_process.h"
#include "save_test_support.h"
#include "tests/seal/test_key.h"

namespace {

using namespace save_test;
using test_key::Frame;
using test_key::KeyPair;

void DeleteAllFiles(const std::string& folder) {
  for (const std::string& name : FilesStartingWith(folder, ""))
    if (name != "." && name != "..") DeleteFileA(Join(folder, name.c_str()).c_str());
}

seal::RunStart StartOf(const ResultsRecord& r) {
  namespace T = L::Time;
  return {r.Half(T::Year), r.Half(T::Month), r.Half(T::Day), r.Half(T::Hour), r.Half(T::Minute), r.Half(T::Second)};
}

// FillResults with a run start GetLocalTime could give, as every frame's
// header states it.
void FillResultsOfARun(unsigned char seed) {
  FillResults(seed);
  namespace T = L::Time;
  const uint32_t offsets[] = {T::Year, T::Month, T::Day, T::Hour, T::Minute, T::Second};
  const uint16_t values[] = {2026, 11, 14, 9, 5, 30};
  for (size_t i = 0; i < 6; ++i) State.Results.SetHalf(offsets[i], static_cast<uint16_t>(values[i] + seed % 2));
}

std::vector<Frame> FramesOf(const std::string& path) {
  std::vector<Frame> frames;
  const std::string bytes = ReadFile(path);
  seal::FrameHeader header;
  EXPECT_TRUE(test_key::SplitFrames(bytes, frames))
      << path << " is not a sequence of whole frames (" << bytes.size() << " bytes, the first header: "
      << seal::DescribeProblem(seal::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header))
      << ")";
  return frames;
}

class SealedSavingTest : public SaveTest {
 protected:
  static void SetUpTestSuite() {
    SaveTest::SetUpTestSuite();
    pair_ = new KeyPair;
    test_key::MakeKeyPair(3072, *pair_);
  }
  static void TearDownTestSuite() { delete pair_; }

  void SetUp() override {
    SaveTest::SetUp();
    ASSERT_TRUE(pair_->Made());
    SessionLog = {};
    FillResultsOfARun(7);
    typed_ = RecordBytes();
    Seal(true);
  }
  void TearDown() override {
    const std::vector<std::string> folders = CreatedFolders();
    SaveTest::TearDown();
    seal::ReleaseSealingKey(SealedSaving.Key);
    for (const std::string& folder : folders) {
      DeleteAllFiles(folder);
      RemoveDirectoryA(folder.c_str());
    }
  }

  // A new folder, emptied of what an earlier process of the same id left.
  static std::string EmptyFolder(const char* name) {
    const std::string folder = NewFolder(name);
    DeleteAllFiles(folder);
    return folder;
  }

  // Sealed saving on, as with iatstudy.public at start, or off.
  void Seal(bool on) {
    seal::ReleaseSealingKey(SealedSaving.Key);
    if (!on) return;
    const std::string file = pair_->PublicFile();
    char reason[200] = "";
    ASSERT_TRUE(seal::LoadSealingKey(file.data(), file.size(), SealedSaving.Key, reason, sizeof reason)) << reason;
  }

  // The header a frame of this run must carry.
  void ExpectHeader(const Frame& frame, seal::PartKind kind, uint32_t piece) {
    EXPECT_EQ(frame.Header.Kind, kind);
    EXPECT_EQ(frame.Header.Condition, Word(L::ConditionNumber));
    EXPECT_EQ(frame.Header.Piece, piece);
    EXPECT_EQ(frame.Header.Start, StartOf(State.Results));
    EXPECT_TRUE(std::equal(pair_->Fingerprint.begin(), pair_->Fingerprint.end(), frame.Header.Fingerprint));
  }

  static std::string LogName(bool sealed) {
    char name[kSessionCopyNameSize];
    RunFileName(State.Results, "session-", sealed ? ".log.sealed" : ".log", 1, name);
    return name;
  }

  // The session log's text: the plain file, or the sealed pieces opened in
  // order (each numbered as the next).
  std::string LogText(const std::string& path, bool sealed) {
    if (!sealed) return ReadFile(path);
    std::string text;
    const std::vector<Frame> frames = FramesOf(path);
    for (uint32_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].Header.Piece, k) << path;
      EXPECT_EQ(frames[k].Header.Kind, seal::PartKind::LogPiece) << path;
      text += test_key::Opened(*pair_, frames[k]);
    }
    return text;
  }

  static KeyPair* pair_;
};

KeyPair* SealedSavingTest::pair_ = nullptr;

TEST_F(SealedSavingTest, EachSaveAppendsOneSealedRecordAndNoPlainFile) {
  const std::string start = EmptyFolder("start");
  ASSERT_TRUE(Save(start).empty());
  const std::string first = AsSaved(typed_);
  FillResultsOfARun(99);
  const std::string typed = RecordBytes();
  ASSERT_TRUE(Save(start).empty());
  const std::string second = AsSaved(typed);

  EXPECT_EQ(CurrentFolder(), WithSlash(start));
  EXPECT_EQ(FilesStartingWith(start, "results"), std::vector<std::string>{"results.sealed"});
  const std::vector<Frame> frames = FramesOf(Join(start, "results.sealed"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Bytes.size(), 80u + 384 + 12 + L::RecordSize + 16);
  ExpectHeader(frames[1], seal::PartKind::Record, 0);
  EXPECT_EQ(frames[0].Header.Condition, 8u);  // FillResults(7)
  // Each record sealed as results.bin would have held it: texts as typed.
  EXPECT_TRUE(test_key::Opened(*pair_, frames[0]) == first) << "the first record";
  EXPECT_TRUE(test_key::Opened(*pair_, frames[1]) == second) << "the second record";
}

TEST_F(SealedSavingTest, TheCopyInProgressIsOneSealedFrameOfTheRecordAsItIsNow) {
  const std::string start = EmptyFolder("start");
  SetCurrentDirectoryA(start.c_str());
  State.Results.SetWord(L::ConditionNumber, 2);
  char name[kSessionCopyNameSize];
  RunFileName(State.Results, "incomplete-", ".bin.sealed", 1, name);
  for (uint32_t screen = 1; screen <= 2; ++screen) {
    State.Results.SetWord(L::Part1Answer, screen);
    ShowAndSkipAScreen();
    EXPECT_EQ(IncompleteFiles(start), std::vector<std::string>{name}) << "after screen " << screen;
    const std::vector<Frame> frames = FramesOf(Join(start, name));
    ASSERT_EQ(frames.size(), 1u) << "the copy is replaced whole, never appended to";
    ExpectHeader(frames[0], seal::PartKind::Copy, 0);
    EXPECT_TRUE(test_key::Opened(*pair_, frames[0]) == RecordBytes()) << "after screen " << screen;
  }
}

TEST_F(SealedSavingTest, EveryAppendOfTheLogIsOneSealedPieceOfThePlainLogsBytes) {
  const std::string start = EmptyFolder("start");
  SetCurrentDirectoryA(start.c_str());
  StartSessionLog("9.9.9-test", "0123abc");
  State.Results.SetWord(L::ConditionNumber, 3);
  const std::string path = Join(start, LogName(true).c_str());
  for (uint32_t screen = 1; screen <= 3; ++screen) {
    ShowAndSkipAScreen();
    const std::vector<Frame> frames = FramesOf(path);
    ASSERT_EQ(frames.size(), screen) << "one piece per screen's append";
    ExpectHeader(frames.back(), seal::PartKind::LogPiece, screen - 1);
    // The buffer keeps the bytes it just handed on: the piece is exactly them.
    const std::string piece = test_key::Opened(*pair_, frames.back());
    EXPECT_TRUE(piece == std::string(SessionLog.Buffer, piece.size())) << piece;
  }
  FinishSessionLog();
  const std::string log = LogText(path, true);
  EXPECT_EQ(log.rfind("iatstudy session log 1\r\nprogram: iatstudy-lab build=lab version=9.9.9-test", 0), 0u) << log;
  EXPECT_NE(log.find("\r\ncondition: 3\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\nend tick="), log.rfind("\r\n", log.size() - 3)) << "the end line comes last:\n" << log;
  EXPECT_EQ(FilesStartingWith(start, "session-"), std::vector<std::string>{LogName(true)}) << "no plain log beside it";
}

// ---- The session log follows the results to a folder the user picks ----

class LogFollowsResults : public SealedSavingTest, public testing::WithParamInterface<bool> {
 protected:
  bool Sealed() const { return GetParam(); }
  const char* ResultsName() const { return Sealed() ? "results.sealed" : "results.bin"; }

  // A run whose log is kept in start; the results file there is held, so
  // the step asks for another folder and the user picks chosen.
  std::vector<Dialog> SaveToChosenFolder(const std::string& start, const std::string& chosen) {
    Seal(Sealed());
    SetCurrentDirectoryA(start.c_str());
    StartSessionLog("9.9.9-test", "0123abc");
    State.Results.SetWord(L::ConditionNumber, 4);
    ShowAndSkipAScreen();
    EXPECT_TRUE(Exists(Join(start, LogName(Sealed()).c_str()))) << "no log before the save";
    winapi::Handle held(CreateFileA(Join(start, ResultsName()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(held);
    const std::vector<Dialog> dialogs = Save(start, {chosen});
    held.Close();
    FinishSessionLog();  // the rest of the log, as the closing step writes it
    return dialogs;
  }
};

TEST_P(LogFollowsResults, TheLogMovesWithTheResultsAndItsRestIsWrittenThere) {
  const std::string start = EmptyFolder("start"), chosen = EmptyFolder("chosen");
  const std::vector<Dialog> dialogs = SaveToChosenFolder(start, chosen);
  EXPECT_TRUE(Same(dialogs, {ErrorBox(SystemText(ERROR_SHARING_VIOLATION)), FolderBrowser()})) << Describe(dialogs);
  EXPECT_EQ(CurrentFolder(), WithSlash(start));
  EXPECT_TRUE(Exists(Join(chosen, ResultsName())));
  EXPECT_FALSE(Exists(Join(start, LogName(Sealed()).c_str()))) << "the log stayed behind";
  const std::string log = LogText(Join(chosen, LogName(Sealed()).c_str()), Sealed());
  EXPECT_EQ(log.rfind("iatstudy session log 1\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("\r\nscreen step="), std::string::npos) << "the lines before the move:\n" << log;
  EXPECT_NE(log.find("\r\nend tick="), std::string::npos) << "the lines after the move:\n" << log;
}

TEST_P(LogFollowsResults, ALogThatCannotMoveGoesOnWhereItIsAndLosesNothing) {
  const std::string start = EmptyFolder("start"), chosen = EmptyFolder("chosen");
  // A file of the log's name in the chosen folder (another run's) is never replaced.
  ASSERT_TRUE(WriteWholeFile(Join(chosen, LogName(Sealed()).c_str()), "another run's log"));
  SaveToChosenFolder(start, chosen);
  EXPECT_TRUE(Exists(Join(chosen, ResultsName())));
  EXPECT_EQ(ReadFile(Join(chosen, LogName(Sealed()).c_str())), "another run's log");
  const std::string log = LogText(Join(start, LogName(Sealed()).c_str()), Sealed());
  EXPECT_EQ(log.rfind("iatstudy session log 1\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("\r\nscreen step="), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nend tick="), std::string::npos) << "the rest of the log was lost:\n" << log;
}

INSTANTIATE_TEST_SUITE_P(PlainAndSealed, LogFollowsResults, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sealed" : "Plain"; });

}  // namespace
