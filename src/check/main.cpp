// iatstudy-check [--quiet] [--short-clock] | --version: measures a lab PC as
// the study meets it and writes pc-check-<computer>-<date>.txt to the working
// folder (a second check the same day writes ...-<date>-2.txt beside the
// first, and so on: a report is never replaced). It shows the report in a
// window; with --quiet it only writes the file. --short-clock watches the
// clock with fewer samples (for tests that need only the report's shape).
// Exit status: 0 fit (all OK), 1 fit with warnings, 2 the report could not
// be written, 3 a bad argument, 4 not fit (a FAIL).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "check/check_window.h"
#include "check/measure.h"
#include "check/report.h"
#include "version/program_version.h"
#include "winapi/files.h"
#include "winapi/text.h"

namespace {

constexpr char kProgramName[] = "iatstudy-check";
constexpr int kExitBadArgument = 3;

struct SavedReport {
  std::string Name;
  bool Written = false;
  std::string Error;  // why it was not
};

// A day's reports are kept side by side: pc-check-NAME-DATE.txt, then -2, -3 ...
constexpr int kReportsPerDay = 999;

// The report goes whole under a temporary name first, so a failed write
// leaves no half report, and then under the day's first free name, so it
// never replaces an earlier report.
SavedReport SaveReport(const std::string& text, const std::string& computer, const SYSTEMTIME& now) {
  SavedReport saved;
  saved.Name = ReportFileName(computer, now.wYear, now.wMonth, now.wDay);
  const winapi::Utf16Text<MAX_PATH> firstName(saved.Name.c_str());
  wchar_t temporary[MAX_PATH];
  if (!winapi::TemporaryName(firstName.c_str(), temporary)) {
    saved.Error = SystemMessage(ERROR_FILENAME_EXCED_RANGE);
    return saved;
  }
  winapi::Utf16Text<MAX_PATH> candidate("");
  const auto nameOf = [&](int number) {
    saved.Name = ReportFileName(computer, now.wYear, now.wMonth, now.wDay, number);
    candidate = winapi::Utf16Text<MAX_PATH>(saved.Name.c_str());
    return candidate.c_str();
  };
  int taken = 0;
  const winapi::WriteResult wrote =
      winapi::WriteUnderFreeName(temporary, text.data(), text.size(), nameOf, kReportsPerDay, taken);
  if (!wrote.Ok()) saved.Name = ReportFileName(computer, now.wYear, now.wMonth, now.wDay);
  saved.Written = wrote.Ok();
  if (!saved.Written) saved.Error = wrote.Short ? "the disk is full" : SystemMessage(wrote.Error);
  return saved;
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return winapi::Utf8Text<(MAX_COMPUTERNAME_LENGTH + 1) * 3>(name).c_str();
}

ReportHeader Header(const std::string& computer, const SYSTEMTIME& now) {
  char date[32];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  return {std::string(kProgramName) + " " + IATSTUDY_VERSION + " (commit " + IATSTUDY_COMMIT + ")", computer, date};
}

// Started from Explorer the program has a console of its own; only the
// window is wanted then.
void LeaveOwnConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace

int main(int argc, char** argv) {
  if (IsVersionRequest(argc, argv)) return PrintVersion(stdout, kProgramName);
  bool quiet = false;
  ClockSampling sampling;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--short-clock") == 0) {
      sampling = kShortClockSampling;
    } else {
      std::fprintf(stderr, "%s: unknown argument \"%s\"\nusage: %s [--quiet] [--short-clock] | --version\n", kProgramName, argv[i], kProgramName);
      return kExitBadArgument;
    }
  }

  if (!quiet) {
    LeaveOwnConsole();
    quiet = !OpenCheckWindow();  // without a window the file and the exit status still tell
  }
  const Measurements measured = MeasurePc(sampling);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string computer = ComputerName();
  const std::vector<ReportSection> sections = BuildSections(measured);
  const std::string text = FormatReport(Header(computer, now), sections);
  const SavedReport saved = SaveReport(text, computer, now);
  const int status = ExitStatus(FitnessOf(sections), saved.Written);

  const std::string where = measured.Folder + "\\" + saved.Name;
  if (quiet) {
    if (!saved.Written) {
      std::string lines = text;  // the stream ends lines in CR LF itself
      std::erase(lines, '\r');
      std::fprintf(stderr, "%s: the report could not be written to %s (%s). The report:\n%s", kProgramName, where.c_str(),
                   saved.Error.c_str(), lines.c_str());
    }
    return status;
  }
  const std::string note = saved.Written ? "Saved as " + where + "\r\n"
                                         : "THE REPORT COULD NOT BE SAVED as " + where + " (" + saved.Error +
                                               "). Copy it from here before closing this window.\r\n";
  ShowReport(note + "\r\n" + text);
  RunCheckWindow();
  return status;
}
