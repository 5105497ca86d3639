#include "check/report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Limits of the OK/WARN decisions.
constexpr uint32_t kTickStepLimitMs = 16;            // Windows' usual 15.6 ms tick still counts as OK
constexpr uint32_t kLatenessMedianLimitUs = 20000;   // a 500 ms pause more than a tick late
constexpr uint32_t kLatenessMaximumLimitUs = 100000;
constexpr uint32_t kLowestRefreshHz = 60;
constexpr uint64_t kFewestRecords = 1000;
// Faces made with Arial's widths and heights (Linux and Wine have them).
constexpr std::string_view kArialMetricFaces[] = {"Arial", "Liberation Sans", "Arimo"};

std::string Format(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

CheckLine Ok(std::string text) { return {Verdict::Ok, std::move(text), {}}; }
// A WARN or FAIL always says what the lab can do about it.
CheckLine Warn(std::string text, std::string remedy) { return {Verdict::Warn, std::move(text), std::move(remedy)}; }
CheckLine Fail(std::string text, std::string remedy) { return {Verdict::Fail, std::move(text), std::move(remedy)}; }

// Where Windows keeps the display's settings, in words for a remedy.
constexpr const char* kDisplaySettings =
    "Settings, System, Display (Windows 7: Control Panel, Display, Screen resolution)";

CheckLine WindowsLine(const Measurements& m) {
  std::string version = Format("Windows %u.%u.%u", m.WindowsMajor, m.WindowsMinor, m.WindowsBuild);
  if (!m.ServicePack.empty()) version += " " + m.ServicePack;
  if (!m.WineVersion.empty()) version += " (Wine " + m.WineVersion + ")";
  if (m.WindowsMajor < 6)
    return Warn(version + ": older than the Windows versions the program is made for (Vista to 11); do not collect data on it.",
                "Use a PC with Windows 7 to 11 for the study.");
  return Ok(version + ": every results record stores this version, so data can later be told apart by it.");
}

CheckLine ScreenLine(const Measurements& m) {
  return Ok(Format("Screen %d x %d pixels at %u x %u dpi: the study scales its 800 x 600 layout, made for 96 dpi, "
                   "by %u/96 across and %u/96 down.",
                   m.ScreenWidth, m.ScreenHeight, m.DpiX, m.DpiY, m.DpiX, m.DpiY));
}

CheckLine RefreshLine(const Measurements& m) {
  if (m.RefreshHz <= 1)
    return Warn("Refresh rate not reported by the display driver: how long a word takes from its onset tick to the "
                "screen cannot be judged.",
                std::string("Install the graphics card maker's driver (Device Manager, Display adapters: not \"Microsoft "
                            "Basic Display Adapter\") and choose 60 Hz or more in ") +
                    kDisplaySettings +
                    ", Advanced display; then run the check again. A remote desktop or virtual machine never reports "
                    "it: check the PC itself. Data can still be collected: the delay is then unknown, not uneven.");
  const uint32_t frameUs = 1000000 / m.RefreshHz;
  const std::string text = Format("Refresh rate %u Hz: a word reaches the screen up to one frame (%s) after its onset "
                                  "tick",
                                  m.RefreshHz, Milliseconds(frameUs).c_str());
  if (m.RefreshHz < kLowestRefreshHz)
    return Warn(text + ", longer than on a 60 Hz screen, and every latency includes it.",
                std::string("Choose 60 Hz or more in ") + kDisplaySettings + ", Advanced display, and run the check again.");
  return Ok(text + ", about equally in every trial.");
}

CheckLine StageLine(const Measurements& m) {
  const Box stage = StageBox(m.DpiX, m.DpiY, m.ClientWidth, m.ClientHeight);
  const std::string text = Format("Stage %d x %d at (%d, %d) in the study window's client area of %d x %d", stage.Width,
                                  stage.Height, stage.X, stage.Y, m.ClientWidth, m.ClientHeight);
  const bool fits = stage.X >= 0 && stage.Y >= 0;
  if (!fits) {
    const Box needed = StageBox(m.DpiX, m.DpiY, 0, 0);
    return Warn(text + ": larger than the screen, so the edges of every screen are cut off; use a larger screen or resolution.",
                Format("Do not collect data until this line is OK: the Stage needs %d x %d pixels at %u dpi. Raise the "
                       "display resolution or set Scale to 100 %% in %s (or use a larger screen), then run the check "
                       "again.",
                       needed.Width, needed.Height, m.DpiY, kDisplaySettings));
  }
  return Ok(text + ": every screen of the study is shown whole.");
}

std::string FontSizes(const Measurements& m) {
  std::string sizes;
  for (uint32_t i = 0; i < kStudyFontCount; ++i) {
    if (i > 0) sizes += ", ";
    sizes += Format("%u pt %d px", FontPoints[i], -FontHeight(FontPoints[i], m.DpiY));
  }
  return sizes;
}

CheckLine FontSizeLine(const Measurements& m) {
  return Ok("Font sizes " + FontSizes(m) + ": the heights every text of the study is set in on this screen.");
}

CheckLine ArialLine(const Measurements& m) {
  const bool sameMetrics = std::find(std::begin(kArialMetricFaces), std::end(kArialMetricFaces), m.FontFace) !=
                           std::end(kArialMetricFaces);
  if (!m.ArialInstalled && sameMetrics)
    return Ok("Arial is not installed; the study's texts get \"" + m.FontFace +
              "\", made with Arial's widths, so they wrap as with Arial.");
  if (!m.ArialInstalled)
    return Warn("Arial is not installed; the study's texts get \"" + m.FontFace +
                    "\" instead, so their widths and line breaks differ from other PCs.",
                "Install Arial (part of every Windows; on another PC it is C:\\Windows\\Fonts\\arial.ttf: copy it and "
                "choose Install), then run the check again.");
  return Ok("Arial installed (the study's fonts get \"" + m.FontFace + "\"): texts have the widths and line breaks the layout was made for.");
}

CheckLine LineHeightLine(const Measurements& m) {
  std::string heights;
  int shortFont = -1;
  for (uint32_t i = 0; i < kStudyFontCount; ++i) {
    if (i > 0) heights += ", ";
    heights += Format("%d", m.LineHeights[i]);
    if (shortFont < 0 && m.LineHeights[i] < -FontHeight(FontPoints[i], m.DpiY)) shortFont = static_cast<int>(i);
  }
  const std::string text = "Measured line heights " + heights + " px at 8 to 48 pt";
  if (shortFont >= 0)
    return Warn(text + Format(": the %u pt font came out lower than its %d px, so texts are smaller than designed.",
                              FontPoints[shortFont], -FontHeight(FontPoints[shortFont], m.DpiY)),
                "Install Arial if the Fonts line says it is missing, turn off font smoothing settings that shrink fonts, "
                "and run the check again.");
  return Ok(text + ": every font came out at its size.");
}

CheckLine StepLine(const char* what, const std::vector<uint32_t>& steps, const char* meaning) {
  if (steps.empty())
    return Warn(Format("%s: no step could be measured, so the clock's resolution is not known.", what),
                "Close every other program and run the check again; if the line stays, use another PC.");
  const uint32_t median = Median(steps);
  const std::string text = Format("%s: median %u ms, maximum %u ms", what, median, Maximum(steps));
  if (median > kTickStepLimitMs)
    return Warn(text + Format(": %s only to %u ms, coarser than Windows' usual 15.6 ms.", meaning, median),
                "Close other programs, choose the power plan \"High performance\" (Control Panel, Power Options) and "
                "run the check again; if the line stays, note it with this PC's data, or use another PC.");
  return Ok(text + Format(": %s to %u ms; D scores average many trials, so such steps add little noise.", meaning, median));
}

CheckLine LatenessLine(const std::vector<uint32_t>& latenessUs) {
  if (latenessUs.empty())
    return Fail("500 ms timer: it never fired, so the study would stop at the first pause between IAT trials.",
                "Restart the PC, close every other program and run the check again; if the line stays, use another PC.");
  const uint32_t median = Median(latenessUs);
  const uint32_t maximum = Maximum(latenessUs);
  const std::string text = Format("500 ms timer late by median %s, maximum %s (%zu timers)", Milliseconds(median).c_str(),
                                  Milliseconds(maximum).c_str(), latenessUs.size());
  if (median > kLatenessMedianLimitUs || maximum > kLatenessMaximumLimitUs)
    return Warn(text + ": the pauses between IAT trials run long; something keeps this PC busy (close other programs), "
                       "though no measured time includes the pauses.",
                "Close other programs (browsers, chat, cloud sync), let Windows Update and virus scans finish, choose the "
                "power plan \"High performance\", and run the check again.");
  return Ok(text + ": the pauses between IAT trials last about 500 ms; no measured time includes them.");
}

void AddClockLines(ReportSection& section, const ClockFigures& clock) {
  section.Lines.push_back(StepLine("GetTickCount step", clock.TickSteps, "onset ticks are exact"));
  section.Lines.push_back(StepLine("Message time step", clock.MessageSteps, "the times of key presses and clicks are exact"));
  section.Lines.push_back(LatenessLine(clock.TimerLatenessUs));
}

CheckLine ResolutionGainLine(const Measurements& m) {
  if (!m.FineResolutionSet)
    return Warn("timeBeginPeriod(1) was refused, so the figures above are at the default resolution as well.",
                "Nothing is needed for the study, which keeps the default resolution; restart the PC and run the "
                "check again to compare the two.");
  const std::vector<uint32_t>& coarse = m.DefaultResolution.TickSteps;
  const std::vector<uint32_t>& fine = m.FineResolution.TickSteps;
  if (coarse.empty() || fine.empty())
    return Warn("The two GetTickCount steps could not be compared.",
                "See the GetTickCount lines above; run the check again with no other program open.");
  const uint32_t before = Median(coarse);
  const uint32_t after = Median(fine);
  const std::string text = Format("GetTickCount step %u ms with timeBeginPeriod(1), %u ms without", after, before);
  if (after < before)
    return Ok(text + ": on this PC a finer timer resolution makes the clock finer, but the study does not request it, "
                     "so its times keep the default step.");
  return Ok(text + ": a finer timer resolution does not make the study's clock finer on this PC.");
}

CheckLine LayoutLine(const Measurements& m) {
  return Ok("Keyboard layout " + m.LayoutId + " (" + m.LayoutName + "): the layout participants type their answers with.");
}

CheckLine KeysLine(const Measurements& m) {
  const std::string text = "The keys at the D and K positions type \"" + m.KeyDText + "\" and \"" + m.KeyKText + "\"";
  if (m.KeyDText != "d" || m.KeyKText != "k")
    return Warn(text + ": the IAT sorts with the characters d and k, so participants would have to press other keys "
                       "than the instructions' D and K; use a layout with d and k there.",
                "Before each session choose a keyboard layout with d and k at those keys (English, Norwegian, German, "
                "French ...) with Windows + Space or the language bar, or remove the other layout in Settings, Time & "
                "Language; then run the check again.");
  return Ok(text + ": the IAT's sorting keys are where its instructions say.");
}

// The study's texts are written, shown and stored as Windows-1252 bytes.
constexpr uint32_t kStudyCodePage = 1252;

CheckLine CodePageLine(const Measurements& m) {
  const std::string text = Format("ANSI code page %u", m.AnsiCodePage);
  if (m.AnsiCodePage != kStudyCodePage)
    return Warn(text + ": the study's texts and typed answers are stored in Windows-1252, so on this PC letters such "
                       "as ø, å and æ are shown and stored as other letters; set the language "
                       "for non-Unicode programs to a Western European one.",
                "Control Panel, Region, Administrative, Change system locale: choose English or Norwegian (a Western "
                "European language), restart the PC and run the check again.");
  return Ok(text + " (Windows-1252): the study's texts and typed answers are shown and stored as written.");
}

CheckLine WritableLine(const Measurements& m) {
  if (!m.FolderWritable)
    return Warn("Working folder " + m.Folder + " cannot be written (" + m.FolderError +
                    "): at the end of every session the study would ask for another folder; start it from a folder the "
                    "participant's account can write.",
                "Do not collect data from this folder: copy the programs into a folder the participant's account can "
                "write, such as C:\\Study (not C:\\Program Files), and run the check there.");
  const char* files = m.SealingKey == SealingKeyFound::Loaded ? "results.sealed" : "results.bin and results.txt";
  return Ok("Working folder " + m.Folder + " can be written: " + files + " will be saved there.");
}

CheckLine FreeSpaceLine(const Measurements& m) {
  if (!m.FreeSpaceKnown)
    return Warn("Free space in the working folder could not be read, so a full disk cannot be ruled out.",
                "Look at the disk's free space in Explorer (This PC); prefer a folder on the PC's own disk to a network "
                "folder.");
  const uint64_t records = m.FreeBytes / kRecordBytes;
  const std::string text = Format("Free space %llu MB: room for %s participants' records of %llu bytes in results.bin",
                                  static_cast<unsigned long long>(m.FreeBytes / 1000000), RecordCount(m.FreeBytes).c_str(),
                                  static_cast<unsigned long long>(kRecordBytes));
  if (records == 0)
    return Fail(text + ": not one participant's results can be saved.",
                "Free space on the disk (empty the recycle bin, remove old files) or move the study to another disk, "
                "then run the check again.");
  if (records < kFewestRecords)
    return Warn(text + ": the disk may fill up during the study, and a full disk stops saving.",
                "Free space on the disk or move the study to a folder on a disk with more room.");
  return Ok(text + ".");
}

CheckLine SealingLine(const Measurements& m) {
  switch (m.SealingKey) {
    case SealingKeyFound::Absent:
      return Ok("Sealed saving off: no iatstudy.public in the working folder, so the results are saved in plain files "
                "that can be read on this PC.");
    case SealingKeyFound::Loaded:
      return Ok("Sealed saving on, key fingerprint " + m.SealingFingerprint +
                ": every record, copy and session log is saved sealed, readable only with the lab's private key "
                "(compare the fingerprint with the lab's public key file).");
    case SealingKeyFound::Refused: break;
  }
  return Fail("Sealed saving: iatstudy.public in the working folder cannot be used (" + m.SealingProblem +
                  "), so the study would refuse to start.",
              "Replace iatstudy.public with a fresh copy of the lab's NAME.public file, or remove it to save the "
              "results in plain files, then run the check again.");
}

CheckLine SecretKeyLine(const Measurements& m) {
  if (m.SecretKeyFiles.empty())
    return Ok("No private key in the working folder: no file named *.private and none holding a private key.");
  if (m.PublicKeyFileIsSecret)
    return Fail("iatstudy.public in the working folder holds the lab's secret (private) key, not its public key. The "
                    "secret key is on this PC and must be removed: whoever uses this PC could copy it and read every "
                    "sealed result, so the study would refuse to start.",
                "Delete iatstudy.public (and empty the recycle bin), tell whoever keeps the lab's keys, put a copy of "
                "the lab's NAME.public file in its place named iatstudy.public, then run the check again.");
  return Fail("Private key in the working folder: " + m.SecretKeyFiles +
                  ". The secret key is on this PC and must be removed: whoever uses this PC could copy it and read "
                  "every sealed result, so the study would refuse to start.",
              "Delete the private key from this PC (and empty the recycle bin), keep it only on the computer the "
              "results are exported on, then run the check again.");
}

}  // namespace

uint32_t Median(std::vector<uint32_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return static_cast<uint32_t>((uint64_t{values[middle - 1]} + values[middle]) / 2);
}

uint32_t Maximum(const std::vector<uint32_t>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::vector<uint32_t> StepsBetween(const std::vector<uint32_t>& readings) {
  std::vector<uint32_t> steps;
  for (size_t i = 1; i < readings.size(); ++i) {
    const uint32_t step = readings[i] - readings[i - 1];
    if (step != 0) steps.push_back(step);
  }
  return steps;
}

std::string Milliseconds(uint32_t microseconds) {
  const uint32_t tenths = (microseconds + 50) / 100;
  return Format("%u.%u ms", tenths / 10, tenths % 10);
}

std::string RecordCount(uint64_t freeBytes) {
  return Format("%llu", static_cast<unsigned long long>(freeBytes / kRecordBytes));
}

std::vector<ReportSection> BuildSections(const Measurements& m) {
  std::vector<ReportSection> sections;
  sections.push_back({"Windows", {WindowsLine(m)}});
  sections.push_back({"Screen", {ScreenLine(m), RefreshLine(m), StageLine(m), FontSizeLine(m)}});
  sections.push_back({"Fonts", {ArialLine(m), LineHeightLine(m)}});
  ReportSection coarse{"Clock at the default timer resolution", {}};
  AddClockLines(coarse, m.DefaultResolution);
  sections.push_back(coarse);
  ReportSection fine{"Clock with timeBeginPeriod(1)", {}};
  AddClockLines(fine, m.FineResolution);
  fine.Lines.push_back(ResolutionGainLine(m));
  sections.push_back(fine);
  sections.push_back({"Keyboard", {LayoutLine(m), KeysLine(m), CodePageLine(m)}});
  sections.push_back({"Working folder", {WritableLine(m), FreeSpaceLine(m), SealingLine(m), SecretKeyLine(m)}});
  return sections;
}

namespace {

struct LineCounts {
  uint32_t Warnings = 0, Failures = 0;
};

LineCounts CountLines(const std::vector<ReportSection>& sections) {
  LineCounts counts;
  for (const ReportSection& section : sections)
    for (const CheckLine& line : section.Lines) {
      counts.Warnings += line.Result == Verdict::Warn;
      counts.Failures += line.Result == Verdict::Fail;
    }
  return counts;
}

const char* Lines(uint32_t count) { return count == 1 ? "line" : "lines"; }

}  // namespace

bool AnyWarning(const std::vector<ReportSection>& sections) {
  const LineCounts counts = CountLines(sections);
  return counts.Warnings + counts.Failures > 0;
}

Fitness FitnessOf(const std::vector<ReportSection>& sections) {
  const LineCounts counts = CountLines(sections);
  if (counts.Failures > 0) return Fitness::NotFit;
  return counts.Warnings > 0 ? Fitness::FitWithWarnings : Fitness::Fit;
}

std::string VerdictLine(const std::vector<ReportSection>& sections) {
  const LineCounts counts = CountLines(sections);
  switch (FitnessOf(sections)) {
    case Fitness::Fit:
      return "Verdict: fit for collecting data; every line below is OK.";
    case Fitness::FitWithWarnings:
      return Format("Verdict: fit for collecting data, with warnings: read the %u WARN %s below and do what each "
                    "\"What to do\" says where you can, then run the check again.",
                    counts.Warnings, Lines(counts.Warnings));
    case Fitness::NotFit:
      break;
  }
  return Format("Verdict: NOT FIT for collecting data: do what the %u FAIL %s below %s, then run the check again.",
                counts.Failures, Lines(counts.Failures), counts.Failures == 1 ? "says" : "say");
}

std::string FormatReport(const ReportHeader& header, const std::vector<ReportSection>& sections) {
  std::string text = "iatstudy PC check\r\n";
  text += "Program:  " + header.Program + "\r\n";
  text += "Computer: " + header.Computer + "\r\n";
  text += "Date:     " + header.DateTime + "\r\n";
  text += "\r\n" + VerdictLine(sections) + "\r\n";
  constexpr const char* kMarks[] = {"OK    ", "WARN  ", "FAIL  "};
  for (const ReportSection& section : sections) {
    text += "\r\n" + section.Title + "\r\n";
    for (const CheckLine& line : section.Lines) {
      text += kMarks[static_cast<int>(line.Result)] + line.Text + "\r\n";
      if (line.Result != Verdict::Ok) text += "      What to do: " + line.Remedy + "\r\n";
    }
  }
  text += "\r\n";
  const LineCounts counts = CountLines(sections);
  if (counts.Failures > 0)
    text += Format("Result: %u FAIL, %u WARN; not fit for collecting data until every FAIL is fixed.\r\n",
                   counts.Failures, counts.Warnings);
  else if (counts.Warnings > 0)
    text += Format("Result: %u WARN; read those lines before collecting data on this PC.\r\n", counts.Warnings);
  else
    text += "Result: all OK.\r\n";
  return text;
}

std::string ReportFileName(const std::string& computer, uint32_t year, uint32_t month, uint32_t day, int number) {
  std::string name = computer.empty() ? "unknown" : computer;
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  if (number > 1) return Format("pc-check-%s-%04u%02u%02u-%d.txt", name.c_str(), year, month, day, number);
  return Format("pc-check-%s-%04u%02u%02u.txt", name.c_str(), year, month, day);
}

int ExitStatus(bool anyWarning, bool reportWritten) {
  return ExitStatus(anyWarning ? Fitness::FitWithWarnings : Fitness::Fit, reportWritten);
}

int ExitStatus(Fitness fitness, bool reportWritten) {
  if (!reportWritten) return kExitReportNotWritten;
  constexpr int kStatus[] = {kExitAllOk, kExitWarning, kExitNotFit};
  return kStatus[static_cast<int>(fitness)];
}
