#pragma once
// The PC check's report: what was measured (Measurements), the OK/WARN
// decision and one sentence for every line, and the report's text. Pure
// computation without Windows, so tests can call it with known numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/placement.h"

inline constexpr uint32_t kStudyFontCount = 8;
inline constexpr uint64_t kRecordBytes = 25682;  // one participant's record in results.bin

// The clock figures of one timer resolution. Steps and lateness are sorted
// or not; the report takes their median and maximum.
struct ClockFigures {
  std::vector<uint32_t> TickSteps;     // ms between successive GetTickCount values
  std::vector<uint32_t> MessageSteps;  // ms between successive message times
  std::vector<uint32_t> TimerLatenessUs;  // how late each 500 ms one-shot timer came, in µs
};

enum class SealingKeyFound { Absent, Loaded, Refused };

struct Measurements {
  // Windows as the study records it (GetVersionExA with the same manifest).
  uint32_t WindowsMajor = 0, WindowsMinor = 0, WindowsBuild = 0;
  std::string ServicePack;  // szCSDVersion
  std::string WineVersion;  // empty on Windows

  // The screen, and the client area of a maximized window like the study's.
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  int32_t ClientWidth = 0, ClientHeight = 0;
  uint32_t RefreshHz = 0;  // 0 or 1: the driver's default, not known
  uint32_t DpiX = 0, DpiY = 0;

  // Arial, and the study's fonts as created from FontTemplate.
  bool ArialInstalled = false;
  std::string FontFace;  // the face the study's fonts got
  int32_t LineHeights[kStudyFontCount] = {};  // tmHeight of each study font

  ClockFigures DefaultResolution;
  ClockFigures FineResolution;  // with timeBeginPeriod(1) in force
  bool FineResolutionSet = false;

  // Keyboard.
  std::string LayoutId;    // KLID, e.g. "00000414"
  std::string LayoutName;  // the layout's language
  std::string KeyDText, KeyKText;  // what the keys at the D and K positions type (UTF-8)
  uint32_t AnsiCodePage = 0;       // GetACP: the code page of every "A" function's text

  // Working folder.
  std::string Folder;
  bool FolderWritable = false;
  std::string FolderError;  // the system's message when it was not
  bool FreeSpaceKnown = false;
  uint64_t FreeBytes = 0;

  // Sealed saving: the lab's key (iatstudy.public) in the working folder.
  SealingKeyFound SealingKey = SealingKeyFound::Absent;
  std::string SealingFingerprint;  // "1A2B 3C4D ...", when loaded
  std::string SealingProblem;      // why the file cannot be used, when refused

  // The lab's secret key in the working folder: files named *.private or
  // holding a private key; empty when there is none.
  std::string SecretKeyFiles;      // "ourlab.private and notes.txt"
  bool PublicKeyFileIsSecret = false;  // iatstudy.public itself holds the private key
};

// OK; WARN: data can be collected, though not as on a PC without it; FAIL:
// the study cannot collect usable data on this PC as it is.
enum class Verdict { Ok, Warn, Fail };

struct CheckLine {
  Verdict Result;
  std::string Text;    // what was measured, then one sentence on what it means for the data
  std::string Remedy;  // WARN and FAIL: what the lab can do about it
};

// The report's verdict, its first line after the header.
enum class Fitness { Fit, FitWithWarnings, NotFit };

struct ReportSection {
  std::string Title;
  std::vector<CheckLine> Lines;
};

// Headline facts printed above the sections.
struct ReportHeader {
  std::string Program;   // "iatstudy-check 1.0.0 (commit ...)"
  std::string Computer;
  std::string DateTime;  // "2026-12-13 16:20"
};

// Figures of a series of measurements.
uint32_t Median(std::vector<uint32_t> values);
uint32_t Maximum(const std::vector<uint32_t>& values);
// The differences between successive distinct readings of a clock (unsigned,
// so a reading across the 32-bit wrap gives the right step).
std::vector<uint32_t> StepsBetween(const std::vector<uint32_t>& readings);

// Text of a measurement in the report.
std::string Milliseconds(uint32_t microseconds);  // "12.3 ms"
std::string RecordCount(uint64_t freeBytes);      // free space in results.bin records, "1 234 567"

std::vector<ReportSection> BuildSections(const Measurements& m);
// Whether any line is WARN or FAIL.
bool AnyWarning(const std::vector<ReportSection>& sections);
Fitness FitnessOf(const std::vector<ReportSection>& sections);
// "Verdict: ..." with what to do next.
std::string VerdictLine(const std::vector<ReportSection>& sections);
// The whole report, lines ending in CR LF.
std::string FormatReport(const ReportHeader& header, const std::vector<ReportSection>& sections);

// pc-check-<computer>-<YYYYMMDD>.txt, and for the day's second report on
// (`number` 2, 3, ...) pc-check-<computer>-<YYYYMMDD>-<number>.txt;
// characters a file name cannot hold become "_".
std::string ReportFileName(const std::string& computer, uint32_t year, uint32_t month, uint32_t day,
                           int number = 1);

// The exit status: 0 fit (all OK), 1 fit with warnings, 2 the report file
// could not be written, 4 not fit (a FAIL). 3 is a bad argument (main).
inline constexpr int kExitAllOk = 0;
inline constexpr int kExitWarning = 1;
inline constexpr int kExitReportNotWritten = 2;
inline constexpr int kExitNotFit = 4;
int ExitStatus(bool anyWarning, bool reportWritten);
int ExitStatus(Fitness fitness, bool reportWritten);
