// The PC check's report: figures, OK/WARN decisions and the report's text,
// from known measurements.
#include "check/report.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::vector<uint32_t> Repeat(uint32_t value, size_t count) { return std::vector<uint32_t>(count, value); }

// A PC on which every line is OK: Windows 10, 1024 x 768 at 96 dpi, 60 Hz,
// Arial, the usual 15.6 ms tick of Windows, a US layout, room for 40 000 records.
Measurements GoodPc() {
  Measurements m;
  m.WindowsMajor = 10;
  m.WindowsBuild = 19045;
  m.ScreenWidth = m.ClientWidth = 1024;
  m.ScreenHeight = m.ClientHeight = 768;
  m.RefreshHz = 60;
  m.DpiX = m.DpiY = 96;
  m.ArialInstalled = true;
  m.FontFace = "Arial";
  const int32_t heights[kStudyFontCount] = {14, 16, 18, 22, 24, 27, 36, 72};
  std::copy(std::begin(heights), std::end(heights), std::begin(m.LineHeights));
  m.DefaultResolution = {{15, 16, 16, 15, 16}, {15, 16, 15, 16}, {8000, 12000, 15000}};
  m.FineResolution = m.DefaultResolution;
  m.FineResolutionSet = true;
  m.LayoutId = "00000409";
  m.LayoutName = "English, United States";
  m.KeyDText = "d";
  m.KeyKText = "k";
  m.AnsiCodePage = 1252;
  m.Folder = "C:\\Study";
  m.FolderWritable = true;
  m.FreeSpaceKnown = true;
  m.FreeBytes = 40000 * kRecordBytes;
  return m;
}

std::vector<const CheckLine*> Warnings(const std::vector<ReportSection>& sections, std::vector<std::string>* titles) {
  std::vector<const CheckLine*> warnings;
  for (const ReportSection& section : sections)
    for (const CheckLine& line : section.Lines)
      if (line.Result == Verdict::Warn) {
        warnings.push_back(&line);
        titles->push_back(section.Title);
      }
  return warnings;
}

TEST(CheckFigures, MedianMaximumAndSteps) {
  EXPECT_EQ(Median({}), 0u);
  EXPECT_EQ(Median({16, 15, 31}), 16u);
  EXPECT_EQ(Median({15, 16, 16, 15}), 15u);  // mean of the middle two, rounded down
  EXPECT_EQ(Median({1, 1, 1, 900}), 1u);
  EXPECT_EQ(Maximum({}), 0u);
  EXPECT_EQ(Maximum({3, 17, 5}), 17u);

  EXPECT_EQ(StepsBetween({100, 116, 131, 131, 147}), (std::vector<uint32_t>{16, 15, 16}));
  EXPECT_EQ(StepsBetween({0xFFFFFFF8u, 0x00000008u}), (std::vector<uint32_t>{16}));  // across the wrap
  EXPECT_TRUE(StepsBetween({5}).empty());
}

TEST(CheckFigures, TextOfFigures) {
  EXPECT_EQ(Milliseconds(0), "0.0 ms");
  EXPECT_EQ(Milliseconds(1249), "1.2 ms");
  EXPECT_EQ(Milliseconds(1250), "1.3 ms");
  EXPECT_EQ(Milliseconds(16667), "16.7 ms");
  EXPECT_EQ(RecordCount(kRecordBytes * 3 - 1), "2");
  EXPECT_EQ(ReportFileName("LAB-PC-3", 2026, 1, 5), "pc-check-LAB-PC-3-20260105.txt");
  EXPECT_EQ(ReportFileName("a/b:c*?", 2026, 12, 13), "pc-check-a_b_c__-20261213.txt");
  EXPECT_EQ(ReportFileName("", 2026, 12, 13), "pc-check-unknown-20261213.txt");
  EXPECT_EQ(ReportFileName("LAB-PC-3", 2026, 1, 5, 1), "pc-check-LAB-PC-3-20260105.txt");
  EXPECT_EQ(ReportFileName("LAB-PC-3", 2026, 1, 5, 2), "pc-check-LAB-PC-3-20260105-2.txt");
  EXPECT_EQ(ReportFileName("LAB-PC-3", 2026, 1, 5, 12), "pc-check-LAB-PC-3-20260105-12.txt");
}

TEST(CheckReport, GoodPcIsAllOk) {
  const std::vector<ReportSection> sections = BuildSections(GoodPc());
  std::vector<std::string> titles;
  for (const CheckLine* line : Warnings(sections, &titles)) ADD_FAILURE() << line->Text;
  EXPECT_FALSE(AnyWarning(sections));
}

TEST(CheckReport, StageAndFontsFollowTheLayout) {
  Measurements m = GoodPc();
  const std::string at96 = FormatReport({}, BuildSections(m));
  EXPECT_NE(at96.find("Stage 800 x 600 at (112, 84) in the study window's client area of 1024 x 768"), std::string::npos);
  EXPECT_NE(at96.find("8 pt 11 px, 10 pt 13 px, 12 pt 16 px, 14 pt 19 px, 16 pt 21 px, 18 pt 24 px, 24 pt 32 px, 48 pt 64 px"),
            std::string::npos);

  m.DpiX = m.DpiY = 120;
  m.ClientWidth = 1280;
  m.ClientHeight = 1024;
  const std::string at120 = FormatReport({}, BuildSections(m));
  EXPECT_NE(at120.find("Stage 1000 x 750 at (140, 137) in the study window's client area of 1280 x 1024"), std::string::npos);
  EXPECT_NE(at120.find("8 pt 13 px,"), std::string::npos);
}

// Each case spoils one measurement of a good PC: exactly one line turns to
// WARN, in the section named, saying what it found.
struct WarningCase {
  const char* name;
  std::function<void(Measurements&)> spoil;
  const char* section;
  const char* fragment;
};

TEST(CheckReport, EachFaultGivesOneWarning) {
  const WarningCase cases[] = {
      {"old Windows", [](Measurements& m) { m.WindowsMajor = 5; }, "Windows", "Windows 5.0.19045"},
      {"refresh unknown", [](Measurements& m) { m.RefreshHz = 1; }, "Screen", "not reported"},
      {"refresh 50 Hz", [](Measurements& m) { m.RefreshHz = 50; }, "Screen", "one frame (20.0 ms)"},
      {"stage cut off", [](Measurements& m) { m.ClientWidth = 640; m.ClientHeight = 480; }, "Screen", "at (-80, -60)"},
      {"stage cut off at the top only", [](Measurements& m) { m.ClientHeight = 599; }, "Screen", "at (112, -1)"},
      {"no Arial", [](Measurements& m) { m.ArialInstalled = false; m.FontFace = "Tahoma"; }, "Fonts", "\"Tahoma\" instead"},
      {"font too low", [](Measurements& m) { m.LineHeights[6] = 31; }, "Fonts", "the 24 pt font came out lower than its 32 px"},
      {"coarse tick", [](Measurements& m) { m.DefaultResolution.TickSteps = Repeat(17, 9); },
       "Clock at the default timer resolution", "GetTickCount step: median 17 ms"},
      {"no message steps", [](Measurements& m) { m.FineResolution.MessageSteps.clear(); }, "Clock with timeBeginPeriod(1)",
       "Message time step: no step"},
      {"late timers", [](Measurements& m) { m.DefaultResolution.TimerLatenessUs = {21000, 22000, 25000}; },
       "Clock at the default timer resolution", "median 22.0 ms"},
      {"one very late timer", [](Measurements& m) { m.FineResolution.TimerLatenessUs = {1000, 1000, 100100}; },
       "Clock with timeBeginPeriod(1)", "maximum 100.1 ms"},
      {"timeBeginPeriod refused", [](Measurements& m) { m.FineResolutionSet = false; }, "Clock with timeBeginPeriod(1)", "refused"},
      {"Dvorak", [](Measurements& m) { m.KeyDText = "e"; m.KeyKText = "t"; }, "Keyboard", "type \"e\" and \"t\""},
      {"Cyrillic code page", [](Measurements& m) { m.AnsiCodePage = 1251; }, "Keyboard", "ANSI code page 1251: "},
      {"K a dead key", [](Measurements& m) { m.KeyKText = "a dead key"; }, "Keyboard", "\"a dead key\""},
      {"read-only folder", [](Measurements& m) { m.FolderWritable = false; m.FolderError = "Access denied"; },
       "Working folder", "C:\\Study cannot be written (Access denied)"},
      {"disk nearly full", [](Measurements& m) { m.FreeBytes = 1000 * kRecordBytes - 1; }, "Working folder", "room for 999 participants"},
      {"free space unknown", [](Measurements& m) { m.FreeSpaceKnown = false; }, "Working folder", "could not be read"},
  };
  for (const WarningCase& c : cases) {
    Measurements m = GoodPc();
    c.spoil(m);
    const std::vector<ReportSection> sections = BuildSections(m);
    std::vector<std::string> titles;
    const std::vector<const CheckLine*> warnings = Warnings(sections, &titles);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(titles[0], c.section) << c.name;
    EXPECT_NE(warnings[0]->Text.find(c.fragment), std::string::npos) << c.name << ": " << warnings[0]->Text;
    EXPECT_TRUE(AnyWarning(sections)) << c.name;
  }
}

TEST(CheckReport, SealedSavingLineSaysOnOrOffAndTheFingerprint) {
  Measurements m = GoodPc();
  const std::string off = FormatReport({}, BuildSections(m));
  EXPECT_NE(off.find("\r\nOK    Sealed saving off: no iatstudy.public"), std::string::npos) << off;
  m.SealingKey = SealingKeyFound::Loaded;
  m.SealingFingerprint = "0A1B 2C3D 4E5F 6071 8293 A4B5 C6D7 E8F9 0A1B 2C3D 4E5F 6071 8293 A4B5 C6D7 E8F9";
  const std::vector<ReportSection> sections = BuildSections(m);
  EXPECT_FALSE(AnyWarning(sections));
  EXPECT_NE(FormatReport({}, sections).find("\r\nOK    Sealed saving on, key fingerprint " + m.SealingFingerprint + ":"),
            std::string::npos);
  EXPECT_NE(FormatReport({}, sections).find("can be written: results.sealed will be saved there."), std::string::npos);
  EXPECT_NE(off.find("can be written: results.bin and results.txt will be saved there."), std::string::npos);
}

TEST(CheckReport, ArialOrItsMetricTwin) {
  Measurements m = GoodPc();
  m.ArialInstalled = false;
  m.FontFace = "Liberation Sans";
  const std::vector<ReportSection> sections = BuildSections(m);
  EXPECT_FALSE(AnyWarning(sections));
  EXPECT_NE(sections[2].Lines[0].Text.find("\"Liberation Sans\", made with Arial's widths"), std::string::npos);
  m.FontFace = "Liberation Serif";
  EXPECT_TRUE(AnyWarning(BuildSections(m)));
}

TEST(CheckReport, LimitsThemselvesAreOk) {
  Measurements m = GoodPc();
  m.DefaultResolution.TickSteps = Repeat(16, 5);
  m.DefaultResolution.TimerLatenessUs = {20000, 20000, 100000};
  m.ClientWidth = 800;
  m.ClientHeight = 600;
  m.FreeBytes = 1000 * kRecordBytes;
  m.LineHeights[0] = 11;
  EXPECT_FALSE(AnyWarning(BuildSections(m)));
}

TEST(CheckReport, FinerResolutionIsNamedWhenItHelps) {
  Measurements m = GoodPc();
  m.FineResolution.TickSteps = Repeat(1, 50);
  const std::string helps = FormatReport({}, BuildSections(m));
  EXPECT_NE(helps.find("GetTickCount step 1 ms with timeBeginPeriod(1), 16 ms without: on this PC a finer timer resolution makes"),
            std::string::npos);
  const std::string same = FormatReport({}, BuildSections(GoodPc()));
  EXPECT_NE(same.find("does not make the study's clock finer"), std::string::npos);
}

TEST(CheckReport, TextHasEverySectionAndCountsWarnings) {
  Measurements m = GoodPc();
  const std::string ok = FormatReport({"iatstudy-check 1.0.0 (commit abc)", "LAB-PC-3", "2026-12-13 16:20"}, BuildSections(m));
  EXPECT_EQ(ok.rfind("iatstudy PC check\r\nProgram:  iatstudy-check 1.0.0 (commit abc)\r\nComputer: LAB-PC-3\r\n", 0), 0u);
  size_t at = 0;
  for (const char* title : {"\r\nWindows\r\nOK    ", "\r\nScreen\r\nOK    ", "\r\nFonts\r\nOK    ",
                            "\r\nClock at the default timer resolution\r\nOK    ", "\r\nClock with timeBeginPeriod(1)\r\nOK    ",
                            "\r\nKeyboard\r\nOK    ", "\r\nWorking folder\r\nOK    "}) {
    const size_t found = ok.find(title, at);
    ASSERT_NE(found, std::string::npos) << title;
    at = found;
  }
  EXPECT_NE(ok.find("\r\nResult: all OK.\r\n"), std::string::npos);
  for (size_t i = 0; i < ok.size(); ++i) {
    if (ok[i] == '\n') {
      ASSERT_EQ(ok[i - 1], '\r') << "bare line feed at " << i;
    }
  }

  m.KeyDText = "e";
  m.FreeSpaceKnown = false;
  const std::string warned = FormatReport({}, BuildSections(m));
  EXPECT_NE(warned.find("\r\nWARN  The keys at the D and K positions"), std::string::npos);
  EXPECT_NE(warned.find("Result: 2 WARN;"), std::string::npos);
}

// The verdict comes before every section and follows the worst line; every
// WARN and FAIL has what to do beside it.
TEST(CheckReport, VerdictFirstAndARemedyBesideEveryWarningOrFailure) {
  struct Case {
    const char* name;
    std::function<void(Measurements&)> spoil;
    Fitness fitness;
    const char* verdict;
    int status;
  };
  const Case cases[] = {
      {"good PC", [](Measurements&) {}, Fitness::Fit, "Verdict: fit for collecting data; every line below is OK.", 0},
      {"refresh rate not reported", [](Measurements& m) { m.RefreshHz = 0; }, Fitness::FitWithWarnings,
       "Verdict: fit for collecting data, with warnings: read the 1 WARN line below", 1},
      {"two warnings", [](Measurements& m) { m.RefreshHz = 0; m.KeyDText = "e"; }, Fitness::FitWithWarnings,
       "Verdict: fit for collecting data, with warnings: read the 2 WARN lines below", 1},
      {"timer never fired", [](Measurements& m) { m.DefaultResolution.TimerLatenessUs.clear(); m.RefreshHz = 0; },
       Fitness::NotFit, "Verdict: NOT FIT for collecting data: do what the 1 FAIL line below says", 4},
      {"no room for one record", [](Measurements& m) { m.FreeBytes = kRecordBytes - 1; }, Fitness::NotFit,
       "Verdict: NOT FIT for collecting data:", 4},
      {"damaged key file: the study would refuse to start",
       [](Measurements& m) {
         m.SealingKey = SealingKeyFound::Refused;
         m.SealingProblem = "its key does not match its Fingerprint line";
       },
       Fitness::NotFit, "Verdict: NOT FIT for collecting data: do what the 1 FAIL line below says", 4},
      {"the lab's private key in the working folder",
       [](Measurements& m) { m.SecretKeyFiles = "ourlab.private and notes.txt"; }, Fitness::NotFit,
       "Verdict: NOT FIT for collecting data: do what the 1 FAIL line below says", 4},
      {"the private key as iatstudy.public, which the study then refuses too",
       [](Measurements& m) {
         m.SecretKeyFiles = "iatstudy.public";
         m.PublicKeyFileIsSecret = true;
         m.SealingKey = SealingKeyFound::Refused;
         m.SealingProblem = "it holds the other key of the pair";
       },
       Fitness::NotFit, "Verdict: NOT FIT for collecting data: do what the 2 FAIL lines below say", 4},
  };
  for (const Case& c : cases) {
    Measurements m = GoodPc();
    c.spoil(m);
    const std::vector<ReportSection> sections = BuildSections(m);
    EXPECT_EQ(FitnessOf(sections), c.fitness) << c.name;
    EXPECT_EQ(ExitStatus(FitnessOf(sections), true), c.status) << c.name;
    EXPECT_EQ(ExitStatus(FitnessOf(sections), false), 2) << c.name;
    const std::string text = FormatReport({"iatstudy-check 1.0.0 (commit abc)", "LAB-PC-3", "2026-12-13 16:20"}, sections);
    const size_t verdict = text.find("\r\nVerdict: ");
    EXPECT_EQ(verdict, text.find("\r\n\r\n") + 2) << c.name << ": the verdict is not the first line after the header\n" << text;
    EXPECT_EQ(text.find(c.verdict), verdict + 2) << c.name << "\n" << text;
    EXPECT_LT(verdict, text.find("\r\nWindows\r\n")) << c.name;
    for (const ReportSection& section : sections) {
      for (const CheckLine& line : section.Lines) {
        if (line.Result == Verdict::Ok) continue;
        EXPECT_GT(line.Remedy.size(), 20u) << c.name << ": " << line.Text;
        const char* mark = line.Result == Verdict::Warn ? "WARN  " : "FAIL  ";
        EXPECT_NE(text.find(mark + line.Text + "\r\n      What to do: " + line.Remedy + "\r\n"), std::string::npos)
            << c.name << "\n" << text;
      }
    }
  }
}

// Every line that can turn to WARN says what to do about it.
TEST(CheckReport, EveryWarningOfAFaultHasARemedy) {
  Measurements m = GoodPc();
  m.WindowsMajor = 5;
  m.RefreshHz = 50;
  m.ClientWidth = 640;
  m.ClientHeight = 480;
  m.ArialInstalled = false;
  m.FontFace = "Tahoma";
  m.LineHeights[6] = 31;
  m.DefaultResolution.TickSteps = Repeat(17, 9);
  m.DefaultResolution.TimerLatenessUs = {21000, 22000, 25000};
  m.FineResolution.MessageSteps.clear();
  m.FineResolutionSet = false;
  m.KeyDText = "e";
  m.AnsiCodePage = 1251;
  m.FolderWritable = false;
  m.FreeSpaceKnown = false;
  size_t warned = 0;
  for (const ReportSection& section : BuildSections(m)) {
    for (const CheckLine& line : section.Lines) {
      if (line.Result == Verdict::Ok) continue;
      ++warned;
      EXPECT_GT(line.Remedy.size(), 20u) << line.Text;
    }
  }
  EXPECT_GE(warned, 12u);
  EXPECT_NE(FormatReport({}, BuildSections(m)).find("the Stage needs 800 x 600 pixels at 96 dpi"), std::string::npos);
}

TEST(CheckReport, ExitStatus) {
  EXPECT_EQ(ExitStatus(false, true), 0);
  EXPECT_EQ(ExitStatus(true, true), 1);
  EXPECT_EQ(ExitStatus(false, false), 2);
  EXPECT_EQ(ExitStatus(true, false), 2);
}

}  // namespace
