// The real lab program with the lab's key in its working folder: a key file
// that cannot be used stops it before anything is shown, with a message
// that says what is wrong and leaves nothing behind, and so does the lab's
// private key in the folder (both study programs); a run killed midway
// leaves its copy and its log sealed, and nothing in the clear.
#include <algorithm>

#include "program_process.h"
#include "program_steps.h"
#include "tests/seal/test_key.h"

namespace {

using test_key::Frame;
using test_key::KeyPair;

bool WriteFile(const std::string& path, const std::string& bytes) {
  const winapi::Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FilesStartingWith(folder, ""))
    if (name != "." && name != "..") names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// An empty working folder of its own (files and a key folder of an earlier run removed).
std::string EmptyFolder(const char* name) {
  const std::string folder = FreshWorkFolder(name);
  for (const std::string& file : FilesOf(folder)) {
    const std::string path = folder + "\\" + file;
    if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
  }
  return folder;
}

// Starts a study program in `folder` and waits for the message it shows
// instead of its window; the message box, or null.
HWND StartUntilMessage(const char* programName, const std::string& folder, Program& program) {
  const std::string exe = BuildFolder() + "\\" + programName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &program.process)) {
    return nullptr;
  }
  HWND box = nullptr;
  WaitFor([&] { return (box = WindowOf(program.process.dwProcessId, "#32770")) != nullptr; }, 10000);
  return box;
}

class SealedProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pair_ = new KeyPair;
    test_key::MakeKeyPair(3072, *pair_);
  }
  static void TearDownTestSuite() { delete pair_; }
  static KeyPair* pair_;
};

KeyPair* SealedProgram::pair_ = nullptr;

struct DamagedKey {
  const char* Name;
  std::string (*Make)(const KeyPair& pair, const std::string& path);  // writes it; returns what the message names
};

std::string Write(const std::string& path, const std::string& text) {
  EXPECT_TRUE(WriteFile(path, text));
  return {};
}

const DamagedKey kDamagedKeys[] = {
    {"FingerprintChanged",
     [](const KeyPair& pair, const std::string& path) {
       std::string text = pair.PublicFile();
       const size_t at = text.find("Fingerprint: ") + 13;
       text[at] = text[at] == 'F' ? 'E' : 'F';
       Write(path, text);
       return std::string("does not match its Fingerprint line");
     }},
    {"PrivateKeyInItsPlace",
     [](const KeyPair& pair, const std::string& path) {
       std::string text = pair.PublicFile();
       text.replace(text.find("BEGIN PUBLIC"), 12, "BEGIN PRIVATE");
       text.replace(text.find("END PUBLIC"), 10, "END PRIVATE");
       Write(path, text);
       return std::string("other key of the pair");
     }},
    {"Empty",
     [](const KeyPair&, const std::string& path) {
       Write(path, "");
       return std::string("no BEGIN and END");
     }},
    {"AFolderOfThatName",
     [](const KeyPair&, const std::string& path) {
       EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
       return std::string("it is a folder");
     }},
};

class DamagedKeyFile : public SealedProgram, public testing::WithParamInterface<DamagedKey> {};

TEST_P(DamagedKeyFile, StopsTheProgramWithAMessageAndNothingIsWritten) {
  const std::string folder = EmptyFolder("iatstudy-sealed-damaged");
  const std::string key = folder + "\\iatstudy.public";
  const std::string reason = GetParam().Make(*pair_, key);

  Program program;
  const HWND box = StartUntilMessage("iatstudy-lab.exe", folder, program);
  ASSERT_NE(box, nullptr) << "no message";
  const std::string text = MessageBoxText(box);
  EXPECT_EQ(WindowOf(program.process.dwProcessId, "BGWIN"), nullptr) << "the study's window is shown";
  for (const std::string& part : {std::string("The study cannot start"), std::string("iatstudy.public"), reason,
                                  std::string("fresh copy of the lab's public key file")})
    EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" missing from:\n" << text;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  const DWORD code = ExitCodeAfterExit(program);
  EXPECT_NE(code, 0u);
  EXPECT_EQ(FilesOf(folder), std::vector<std::string>{"iatstudy.public"}) << "the program wrote a file";
  if (!DeleteFileA(key.c_str())) RemoveDirectoryA(key.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedKeyFile, testing::ValuesIn(kDamagedKeys),
                         [](const testing::TestParamInfo<DamagedKey>& info) { return std::string(info.param.Name); });

// The lab's private key left in a study's working folder, under its own name,
// under any name, or in the public key's place: each study program refuses to
// start with a message naming what to remove, before its window, and writes
// nothing.
struct SecretKeyCase {
  const char* Name;
  const char* FileName;
  std::string test_key::SecretKeyFiles::*Text;  // which of the private key's files
  const char* MessageSays;     // besides "The study cannot start" and "must be removed"
};

const SecretKeyCase kSecretKeyCases[] = {
    {"OurLabPrivate", "ourlab.private", &test_key::SecretKeyFiles::KeyFile, "ourlab.private"},
    {"BarePemUnderAnyName", "backup-2026.txt", &test_key::SecretKeyFiles::BarePem, "backup-2026.txt"},
    {"EncryptedUnderAnyName", "key.pem", &test_key::SecretKeyFiles::EncryptedKeyFile, "key.pem"},
    {"InThePublicKeysPlace", "iatstudy.public", &test_key::SecretKeyFiles::KeyFile,
     "iatstudy.public in its working folder"},
};

struct SecretKeyRun {
  SecretKeyCase Case;
  const char* Program;
};

std::vector<SecretKeyRun> SecretKeyRuns() {
  std::vector<SecretKeyRun> runs;
  for (const char* program : {"iatstudy-lab.exe", "iatstudy-field.exe"})
    for (const SecretKeyCase& c : kSecretKeyCases) runs.push_back({c, program});
  return runs;
}

class SecretKeyInTheFolder : public testing::TestWithParam<SecretKeyRun> {
 protected:
  static void SetUpTestSuite() { files_ = new test_key::SecretKeyFiles(test_key::MakeSecretKeyFiles()); }
  static void TearDownTestSuite() { delete files_; }
  static test_key::SecretKeyFiles* files_;
};

test_key::SecretKeyFiles* SecretKeyInTheFolder::files_ = nullptr;

TEST_P(SecretKeyInTheFolder, StopsTheProgramBeforeItsWindowSayingTheKeyMustBeRemoved) {
  const SecretKeyCase& c = GetParam().Case;
  ASSERT_FALSE((*files_.*c.Text).empty()) << "no private key made";
  const std::string folder = EmptyFolder("iatstudy-secret-key");
  ASSERT_TRUE(WriteFile(folder + "\\" + c.FileName, *files_.*c.Text));

  Program program;
  const HWND box = StartUntilMessage(GetParam().Program, folder, program);
  ASSERT_NE(box, nullptr) << "no message";
  const std::string text = MessageBoxText(box);
  EXPECT_EQ(WindowOf(program.process.dwProcessId, "BGWIN"), nullptr) << "the study's window is shown";
  for (const std::string& part : {std::string("The study cannot start"), std::string(c.MessageSays),
                                  std::string("secret key is on this PC and must be removed")})
    EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" missing from:\n" << text;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_NE(ExitCodeAfterExit(program), 0u);
  EXPECT_EQ(FilesOf(folder), std::vector<std::string>{c.FileName}) << "the program wrote a file";
  DeleteFileA((folder + "\\" + c.FileName).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, SecretKeyInTheFolder, testing::ValuesIn(SecretKeyRuns()),
                         [](const testing::TestParamInfo<SecretKeyRun>& info) {
                           return std::string(info.param.Case.Name) +
                                  (std::string(info.param.Program).find("field") != std::string::npos ? "Field" : "Lab");
                         });

std::string OnlyFileStartingWith(const std::string& folder, const char* prefix) {
  const std::vector<std::string> names = FilesStartingWith(folder, prefix);
  return names.size() == 1 ? names[0] : "";
}

TEST_F(SealedProgram, AKilledRunLeavesItsCopyAndItsLogSealedAndNothingInTheClear) {
  const std::string folder = EmptyFolder("iatstudy-sealed-killed");
  ASSERT_TRUE(WriteFile(folder + "\\iatstudy.public", pair_->PublicFile()));
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  SkipTo(program, "Part 1");  // the introduction ends: a second piece of the log
  std::vector<Frame> pieces;
  const auto logPieces = [&] {
    const std::string name = OnlyFileStartingWith(folder, "session-");
    return !name.empty() && test_key::SplitFrames(ReadWholeFile(folder + "\\" + name), pieces) && pieces.size() >= 2;
  };
  ASSERT_TRUE(WaitFor(logPieces, 5000)) << "the log did not get its second piece";
  Kill(program);

  const std::string copyName = OnlyFileStartingWith(folder, "incomplete-");
  const std::string logName = OnlyFileStartingWith(folder, "session-");
  EXPECT_EQ(FilesOf(folder), (std::vector<std::string>{"iatstudy.public", copyName, logName}));
  EXPECT_TRUE(copyName.ends_with(".bin.sealed")) << copyName;
  EXPECT_TRUE(logName.ends_with(".log.sealed")) << logName;
  EXPECT_EQ(copyName.substr(11, 15), logName.substr(8, 15)) << "the copy and the log name different starts";

  std::vector<Frame> copy;
  ASSERT_TRUE(test_key::SplitFrames(ReadWholeFile(folder + "\\" + copyName), copy));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].Header.Kind, seal::PartKind::Copy);
  EXPECT_EQ(copy[0].Header.Condition, 3u);
  const std::string record = test_key::Opened(*pair_, copy[0]);
  ASSERT_EQ(record.size(), 25682u);
  EXPECT_EQ(record[0], 3) << "the copy's record is not condition 3's";

  ASSERT_TRUE(test_key::SplitFrames(ReadWholeFile(folder + "\\" + logName), pieces));
  std::string log;
  for (uint32_t k = 0; k < pieces.size(); ++k) {
    EXPECT_EQ(pieces[k].Header.Kind, seal::PartKind::LogPiece);
    EXPECT_EQ(pieces[k].Header.Piece, k);
    EXPECT_EQ(pieces[k].Header.Condition, 3u);
    EXPECT_EQ(pieces[k].Header.Start, copy[0].Header.Start);
    log += test_key::Opened(*pair_, pieces[k]);
  }
  EXPECT_EQ(log.rfind("iatstudy session log 1\r\nprogram: iatstudy-lab build=lab version=", 0), 0u) << log;
  EXPECT_NE(log.find("\r\ncondition: 3\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nscreen step=0 kind=single-choice "), std::string::npos) << log;
  EXPECT_NE(log.find(" result=skipped\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\nend "), std::string::npos) << "a killed run has no end line";
  for (const std::string& name : FilesOf(folder)) DeleteFileA((folder + "\\" + name).c_str());
}

}  // namespace
