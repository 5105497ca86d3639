// iatstudy-check.exe run as a lab runs it, beside the study's own main window
// in the same desktop: the Stage and fonts it reports are the ones the study
// program lays out with on this screen. Run at two screen sizes (see
// tests/cmake/check.cmake); the read-only folder comes from
// tests/save-mounts.sh. Tests that read only the report's shape let the check
// watch the clock briefly (--short-clock); the clock's figures are read from a
// full measure unless IATSTUDY_TEST_SHORT_CLOCK is set.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "check/measure.h"
#include "engine/display.h"
#include "harness.h"
#include "program_process.h"
#include "results/record_layout.h"
#include "tests/seal/test_key.h"

namespace {

struct CheckRun {
  DWORD exitCode = 0;
  std::string out, err;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string FromEnvironment(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? value : "";
}

std::string CheckProgram() { return BuildFolder() + "\\iatstudy-check.exe"; }

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

// Starts the check in `folder`; its output goes to files of the test.
bool StartCheck(const std::string& folder, const char* arguments, Program& program, const std::string& outputs) {
  const winapi::Handle out(InheritableFile(outputs + ".out"));
  const winapi::Handle err(InheritableFile(outputs + ".err"));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  std::string command = CheckProgram();
  command.insert(0, 1, '"');
  command.append("\" ").append(arguments);
  const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                      &startup, &program.process) != 0;
  return started;
}

bool Finish(Program& program, CheckRun& run, const std::string& outputs) {
  if (!WaitFor([&] { return WaitForSingleObject(program.process.hProcess, 0) == WAIT_OBJECT_0; }, 120000)) return false;
  GetExitCodeProcess(program.process.hProcess, &run.exitCode);
  run.out = ReadWhole(outputs + ".out");
  run.err = ReadWhole(outputs + ".err");
  return true;
}

std::string TempFile(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + name;
}

// Runs the check with --quiet in `folder` to its end; false when it did not
// start or end.
// A quiet check that only the report's shape matters to: the clock is
// watched briefly.
bool RunQuiet(const std::string& folder, const char* outputsName, CheckRun& run) {
  Program program;
  const std::string outputs = TempFile(outputsName);
  return StartCheck(folder, "--quiet --short-clock", program, outputs) && Finish(program, run, outputs);
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

std::string Today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return date;
}

// The report line that starts, after its verdict, with `start`.
std::string LineStarting(const std::string& report, const std::string& start) {
  for (const char* verdict : {"\nOK    ", "\nWARN  "}) {
    const size_t at = report.find(verdict + start);
    if (at != std::string::npos) return report.substr(at + 7, report.find('\r', at) - at - 7);
  }
  return "";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr const char* kSections[] = {"Windows", "Screen", "Fonts", "Clock at the default timer resolution",
                                     "Clock with timeBeginPeriod(1)", "Keyboard", "Working folder"};

std::string QuietArguments() {
  return FromEnvironment("IATSTUDY_TEST_SHORT_CLOCK").empty() ? "--quiet" : "--quiet --short-clock";
}

class PcCheckTest : public ScreenTest {};

TEST_F(PcCheckTest, QuietReportHasTheStudysLayoutAndWinesClock) {
  const std::string folder = FreshWorkFolder("iatstudy-pc-check");
  const std::string fileName = "pc-check-" + ComputerName() + "-" + Today() + ".txt";
  DeleteFileA((folder + "\\" + fileName).c_str());
  Program program;
  CheckRun run;
  const std::string outputs = TempFile("pc-check-quiet");
  ASSERT_TRUE(StartCheck(folder, QuietArguments().c_str(), program, outputs));
  ASSERT_TRUE(Finish(program, run, outputs)) << "the check did not end";
  const std::string report = ReadWhole(folder + "\\" + fileName);
  ASSERT_FALSE(report.empty()) << "no " << fileName << "; stderr: " << run.err;
  EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.out << run.err;

  for (const char* section : kSections) EXPECT_NE(report.find(std::string("\r\n\r\n") + section + "\r\n"), std::string::npos) << section;
  const size_t warnings = Count(report, "\nWARN  ");
  EXPECT_EQ(run.exitCode, warnings > 0 ? 1u : 0u) << report;
  EXPECT_NE(report.find(warnings > 0 ? "Result: " + std::to_string(warnings) + " WARN;" : "Result: all OK."), std::string::npos);

  // The Stage and the client area as the study's main window has them here.
  char stage[200];
  std::snprintf(stage, sizeof stage, "Stage %d x %d at (%d, %d) in the study window's client area of %u x %u:",
                State.Stage.Width, State.Stage.Height, State.Stage.X, State.Stage.Y,
                Word(RecordLayout::ClientRect + 8), Word(RecordLayout::ClientRect + 12));
  EXPECT_EQ(LineStarting(report, "Stage ").rfind(stage, 0), 0u) << report;

  // Each study font's height and its measured line height, from the study's own fonts.
  std::string sizes = "Font sizes ", heights = "Measured line heights ";
  for (int i = 0; i < kFontCount; ++i) {
    LOGFONTA font{};
    GetObjectA(State.FontTable[i], sizeof font, &font);
    SelectFont(i);
    const char* separator = i > 0 ? ", " : "";
    sizes += separator + std::to_string(FontPoints[i]) + " pt " + std::to_string(-font.lfHeight) + " px";
    heights += separator + std::to_string(LineMetrics().LineHeight);
  }
  EXPECT_EQ(LineStarting(report, "Font sizes ").rfind(sizes + ":", 0), 0u) << report;
  EXPECT_EQ(LineStarting(report, "Measured line heights ").rfind(heights + " px", 0), 0u) << report;

  // Wine's tick and message times advance in 1 ms steps, at both resolutions.
  EXPECT_EQ(Count(report, "OK    GetTickCount step: median 1 ms,"), 2u) << report;
  EXPECT_EQ(Count(report, "OK    Message time step: median 1 ms,"), 2u) << report;
  EXPECT_EQ(Count(report, "500 ms timer late by median "), 2u) << report;
  EXPECT_NE(report.find("OK    Working folder " + folder + " can be written"), std::string::npos) << report;
}

// A second check on the same day that cannot write its report keeps the
// first one whole: the new report goes under a temporary name first, and
// here a folder has that name, so the write fails before the move.
TEST_F(PcCheckTest, EarlierReportSurvivesAWriteThatFails) {
  const std::string folder = FreshWorkFolder("iatstudy-pc-check-kept");
  const std::string path = folder + "\\pc-check-" + ComputerName() + "-" + Today() + ".txt";
  const std::string earlier = "the morning's report\r\n";
  std::ofstream(path, std::ios::binary) << earlier;
  ASSERT_EQ(ReadWhole(path), earlier);
  ASSERT_TRUE(CreateDirectoryA((path + ".tmp").c_str(), nullptr));
  CheckRun run;
  ASSERT_TRUE(RunQuiet(folder, "pc-check-kept", run)) << "the check did not end";
  EXPECT_EQ(run.exitCode, 2u) << run.err;
  EXPECT_NE(run.err.find("the report could not be written to " + folder + "\\pc-check-"), std::string::npos) << run.err;
  EXPECT_EQ(ReadWhole(path), earlier);
  RemoveDirectoryA((path + ".tmp").c_str());
}

// A second and a third check on the same day keep the day's earlier
// reports: each writes a numbered one beside them.
TEST_F(PcCheckTest, ChecksOfOneDayKeepEveryReport) {
  const std::string folder = FreshWorkFolder("iatstudy-pc-check-numbered");
  const std::string stem = folder + "\\pc-check-" + ComputerName() + "-" + Today();
  WIN32_FIND_DATAA found;
  const HANDLE earlier = FindFirstFileA((stem + "*").c_str(), &found);  // reports of an earlier test run
  if (earlier != INVALID_HANDLE_VALUE) {
    do DeleteFileA((folder + "\\" + found.cFileName).c_str());
    while (FindNextFileA(earlier, &found));
    FindClose(earlier);
  }
  const std::string morning = "the morning's report\r\n";
  std::ofstream(stem + ".txt", std::ios::binary) << morning;
  for (const char* number : {"-2", "-3"}) {
    CheckRun run;
    ASSERT_TRUE(RunQuiet(folder, "pc-check-numbered", run)) << "the check did not end";
    EXPECT_LE(run.exitCode, 1u) << run.err;
    const std::string report = ReadWhole(stem + number + ".txt");
    EXPECT_EQ(report.rfind("iatstudy PC check\r\n", 0), 0u) << number << ": " << report;
    EXPECT_NE(report.find("\r\n\r\nVerdict: fit for collecting data"), std::string::npos) << report;
  }
  EXPECT_EQ(ReadWhole(stem + ".txt"), morning);
  EXPECT_EQ(GetFileAttributesA((stem + "-4.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA((stem + ".txt.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The study's key in the working folder: the check names its fingerprint,
// or fails the PC because the study would refuse to start with a damaged file.
TEST_F(PcCheckTest, SealingLineNamesTheKeysFingerprintOrWhyTheStudyWouldNotStart) {
  test_key::KeyPair pair;
  test_key::MakeKeyPair(3072, pair);
  ASSERT_TRUE(pair.Made());
  const std::string folder = FreshWorkFolder("iatstudy-pc-check-sealed");
  const std::string key = folder + "\\iatstudy.public";
  const std::string report = folder + "\\pc-check-" + ComputerName() + "-" + Today() + ".txt";
  std::string text = pair.PublicFile();
  std::ofstream(key, std::ios::binary) << text;
  CheckRun run;
  ASSERT_TRUE(RunQuiet(folder, "pc-check-sealed", run)) << "the check did not end";
  uint8_t fingerprint[seal::kFingerprintSize];
  std::copy(pair.Fingerprint.begin(), pair.Fingerprint.end(), fingerprint);
  char fingerprintText[seal::kFingerprintTextSize];
  seal::FormatFingerprint(fingerprint, fingerprintText);
  EXPECT_EQ(LineStarting(ReadWhole(report), "Sealed saving on, key fingerprint ").rfind(
                std::string("Sealed saving on, key fingerprint ") + fingerprintText + ":", 0),
            0u)
      << ReadWhole(report);

  const size_t digit = text.find("Fingerprint: ") + 13;
  text[digit] = text[digit] == '0' ? '1' : '0';
  std::ofstream(key, std::ios::binary) << text;
  DeleteFileA(report.c_str());  // else the day's second report is numbered
  ASSERT_TRUE(RunQuiet(folder, "pc-check-sealed", run)) << "the check did not end";
  EXPECT_EQ(run.exitCode, 4u) << "not fit for collecting data";
  const std::string warned = ReadWhole(report);
  EXPECT_NE(warned.find("\nFAIL  Sealed saving: iatstudy.public in the working folder cannot be used (its key does not "
                        "match its Fingerprint line (the file is damaged)), so the study would refuse to start"),
            std::string::npos)
      << warned;
  DeleteFileA(key.c_str());
  DeleteFileA(report.c_str());
}

// The lab's private key in the working folder, under its own name, under any
// name or in the public key's place: the check fails the PC and says the key
// must be removed; the public key alone is no secret.
TEST_F(PcCheckTest, APrivateKeyInTheFolderFailsThePc) {
  const test_key::SecretKeyFiles secret = test_key::MakeSecretKeyFiles();
  ASSERT_FALSE(secret.KeyFile.empty() || secret.BarePem.empty() || secret.EncryptedKeyFile.empty())
      << "no private key made";
  test_key::KeyPair pair;
  test_key::MakeKeyPair(3072, pair);
  ASSERT_TRUE(pair.Made());
  struct Case {
    const char* name;
    const char* fileName;
    std::string text;
    const char* line;  // the line, from its verdict on
  };
  const Case cases[] = {
      {"the public key alone", "iatstudy.public", pair.PublicFile(),
       "\nOK    No private key in the working folder: no file named *.private and none holding a private key."},
      {"ourlab.private", "ourlab.private", secret.KeyFile,
       "\nFAIL  Private key in the working folder: ourlab.private. The secret key is on this PC and must be removed:"},
      {"an empty *.private", "old.private", "",
       "\nFAIL  Private key in the working folder: old.private. The secret key is on this PC and must be removed:"},
      {"a bare PEM under any name", "notes.txt", secret.BarePem,
       "\nFAIL  Private key in the working folder: notes.txt. The secret key is on this PC and must be removed:"},
      {"an encrypted key under any name", "key.pem", secret.EncryptedKeyFile,
       "\nFAIL  Private key in the working folder: key.pem. The secret key is on this PC and must be removed:"},
      {"the private key as iatstudy.public", "iatstudy.public", secret.KeyFile,
       "\nFAIL  iatstudy.public in the working folder holds the lab's secret (private) key, not its public key. The "
       "secret key is on this PC and must be removed:"},
  };
  const std::string folder = FreshWorkFolder("iatstudy-pc-check-secret");
  const std::string report = folder + "\\pc-check-" + ComputerName() + "-" + Today() + ".txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "\\" + c.fileName;
    std::ofstream(file, std::ios::binary) << c.text;
    DeleteFileA(report.c_str());
    CheckRun run;
    ASSERT_TRUE(RunQuiet(folder, "pc-check-secret", run)) << "the check did not end";
    const std::string text = ReadWhole(report);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    if (std::string(c.line).starts_with("\nFAIL")) {
      EXPECT_EQ(run.exitCode, 4u) << "not fit for collecting data";
      EXPECT_NE(text.find("What to do: Delete "), std::string::npos) << text;
    }
    DeleteFileA(file.c_str());
  }
  DeleteFileA(report.c_str());
}

class PcCheckReadOnlyTest : public ScreenTest {
 protected:
  void SetUp() override {
    readOnly_ = FromEnvironment("IATSTUDY_TEST_READONLY_FOLDER");
    if (readOnly_.empty()) {
      const std::string reason = FromEnvironment("IATSTUDY_TEST_NO_MOUNTS");
      GTEST_SKIP() << "no read-only file system: " << (reason.empty() ? "run through tests/save-mounts.sh" : reason);
    }
    ScreenTest::SetUp();
  }
  std::string readOnly_;
};

TEST_F(PcCheckReadOnlyTest, QuietCheckWarnsAndGivesTheReportOnStandardError) {
  CheckRun run;
  ASSERT_TRUE(RunQuiet(readOnly_, "pc-check-readonly", run)) << "the check did not end";
  EXPECT_EQ(run.exitCode, 2u) << run.err;
  EXPECT_NE(run.err.find("the report could not be written to " + readOnly_ + "\\pc-check-"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("WARN  Working folder " + readOnly_ + " cannot be written"), std::string::npos) << run.err;
  for (const char* section : kSections) EXPECT_NE(run.err.find(std::string("\r\n\r\n") + section + "\r\n"), std::string::npos) << section;
  // --short-clock was taken: both resolutions sampled with its few timers.
  EXPECT_EQ(Count(run.err, "(" + std::to_string(kShortClockSampling.TimerCount) + " timers)"), 2u) << run.err;
}

TEST_F(PcCheckReadOnlyTest, WindowShowsTheReportAndThatItWasNotSaved) {
  Program program;
  CheckRun run;
  const std::string outputs = TempFile("pc-check-window");
  ASSERT_TRUE(StartCheck(readOnly_, "--short-clock", program, outputs));
  HWND window = nullptr, text = nullptr;
  std::string shown;
  const bool reported = WaitFor(
      [&] {
        window = FindWindowA("IatstudyCheckWindow", "iatstudy PC check");
        text = window ? FindWindowExA(window, nullptr, "EDIT", nullptr) : nullptr;
        if (text == nullptr) return false;
        char buffer[16384] = {};
        SendMessageA(text, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
        shown = buffer;
        return shown.find("Result:") != std::string::npos;
      },
      120000);
  ASSERT_TRUE(reported) << "no report in the window; it shows: " << shown;
  EXPECT_EQ(shown.rfind("THE REPORT COULD NOT BE SAVED as " + readOnly_ + "\\pc-check-", 0), 0u) << shown;
  EXPECT_NE(shown.find("WARN  Working folder " + readOnly_ + " cannot be written"), std::string::npos) << shown;
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Finish(program, run, outputs)) << "the window did not close";
  EXPECT_EQ(run.exitCode, 2u);
}

}  // namespace
