// The session logs in the export: what a log says (and what makes one
// damaged), which log belongs to which record, and the columns they add.
// The logs are written here by hand in the documented format, with a 1 MHz
// counter so that its units are microseconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/counterbalancing.h"
#include "export/export.h"
#include "export/inputs/session_logs.h"
#include "export/output/manifest.h"
#include "export/record/decoded_record.h"
#include "results/record_layout.h"
#include "support.h"

namespace L = RecordLayout;

namespace {

// Three trials of step 4 at 1 s, 2 s and 3 s; the window is away from
// 2.3 s to 2.8 s (during the second trial, which ends at 2.9 s), and again
// from 3.5 s to the log's last time, 4 s.
std::string AwayLog() {
  return std::string(kLogHeader) + TrialLine(4, 0, 3, 1000000, "d", 500000, 500000) +
         TrialLine(4, 1, 0, 2000000, "k", 400000, 900000) + TrialLine(4, 2, 1, 3000000, "k", 450000, 450000) +
         EventLine(2300000, "focus-lost") + EventLine(2400000, "focus-lost") +
         EventLine(2800000, "focus-regained away_us=500000") +
         EventLine(3100000, "late-timer timer=trial-gap late_us=17000") + EventLine(3500000, "focus-lost") +
         "screen step=4 kind=iat-block start_tick=900 start_qpc=900000 end_tick=3600 end_qpc=3600000 "
         "result=answered\r\nend tick=4000 qpc=4000000\r\n";
}

TEST(SessionLogs, HeaderAndFigures) {
  SessionLogData log;
  std::string error;
  ASSERT_TRUE(ParseSessionLog(AwayLog(), log, error)) << error;
  EXPECT_EQ(log.Computer, "LAB PC 3");
  EXPECT_EQ(log.Version, "1.4.0");
  EXPECT_EQ(log.Build, "lab");
  EXPECT_EQ(log.RefreshHz, 75u);
  EXPECT_EQ(log.TimerResolutionUs, 15625u);
  EXPECT_EQ(log.Condition, 1u);
  EXPECT_EQ(log.StartTick, 5000u);
  EXPECT_EQ(log.Start.Year, 2026);
  EXPECT_EQ(log.Start.Second, 7);
  // The second loss while away is the same time away.
  EXPECT_EQ(log.FocusLost, 2u);
  EXPECT_EQ(log.AwayUs, 500000u + 500000u) << "the open loss lasts up to the end line";
  EXPECT_EQ(log.LateTimers, 1u);
  ASSERT_EQ(log.Trials.size(), 3u);
  EXPECT_EQ(log.Trials[1].FirstUs, 400000u);
  EXPECT_EQ(log.Trials[1].RightUs, 900000u);
  EXPECT_EQ(MillisecondsText(log.TimerResolutionUs), "15.625");
  EXPECT_EQ(MillisecondsText(log.AwayUs), "1000.000");
  EXPECT_EQ(MillisecondsText(7), "0.007");

  // A log from before the condition line: read, its condition unknown.
  std::string older = AwayLog();
  older.erase(older.find("condition: 1\r\n"), 14);
  SessionLogData withoutCondition;
  ASSERT_TRUE(ParseSessionLog(older, withoutCondition, error)) << error;
  EXPECT_EQ(withoutCondition.Condition, 0u);
  EXPECT_EQ(withoutCondition.Trials.size(), 3u);
}

TEST(SessionLogs, FocusLostDuringATrial) {
  // A trial shown at 2.0 s whose right key came at 2.9 s, against one time away.
  const LogTrial trial{4, 1, 0, 2000000, true, true, 400000, 900000, 2900000};
  struct Case {
    const char* Name;
    AwaySpan Away;
    bool During;
  };
  const Case cases[] = {
      {"inside the trial", {2300000, 2800000}, true},
      {"from before the onset into the trial", {1800000, 2100000}, true},
      {"from within the trial to after its key", {2800000, 3200000}, true},
      {"around the whole trial", {1500000, 3500000}, true},
      {"ended before the onset", {1500000, 1900000}, false},
      {"began after the right key", {2950000, 3000000}, false},
  };
  const RecordBuilder empty(1);
  DecodedRecord decoded;
  DecodeRecord(empty.Record(), true, decoded);
  for (const Case& c : cases) {
    SessionLogData log;
    log.Away = {c.Away};
    auto figures = std::make_unique<RecordLog>();
    figures->Set(&log, decoded);
    EXPECT_EQ(figures->FocusLostDuring(trial), c.During) << c.Name;
  }
}

// The header with one piece of it replaced.
std::string HeaderWith(const std::string& piece, const std::string& replacement) {
  std::string header = kLogHeader;
  return header.replace(header.find(piece), piece.size(), replacement);
}

TEST(SessionLogs, DamagedOrTruncated) {
  const std::string good = AwayLog();
  const std::string badTrial = TrialLine(4, 0, 3, 1000000, "d", 500000, 500000);
  struct Case {
    const char* Name;
    std::string Text;
    const char* Error;  // nullptr: readable
    size_t Trials;
  };
  const Case cases[] = {
      {"whole", good, nullptr, 3},
      {"a crash cut the last line", good + "trial step=5 position=0 stim", nullptr, 3},
      {"a header without its start", std::string(kLogHeader).substr(0, std::string(kLogHeader).find("start: ")),
       "line 11: the header has no start line", 0},
      {"empty", "", "line 1: the log holds no whole line", 0},
      {"another format", "iatstudy session log 9\r\n" + good.substr(24), "line 1: not a session log", 0},
      {"a trial without its counter latency",
       std::string(kLogHeader) + badTrial.substr(0, badTrial.find(" right_us")) + " word=x\r\n",
       "line 13: a trial line without a number for right_us", 0},
      {"a number that is not one", std::string(kLogHeader) + EventLine(5, "focus-lost") + "end tick=1 qpc=12x\r\n",
       "line 14: a end line without a number for qpc", 0},
      {"a line of no known kind", std::string(kLogHeader) + "trail step=4\r\n", "line 13: a line of unknown kind", 0},
      {"an unreadable condition", std::string(kLogHeader).replace(std::string(kLogHeader).find("condition: 1"), 12,
                                                               "condition: 9"),
       "line 12: the header's condition line", 0},
      // Text fields up to the longest the program writes, and one longer.
      {"a computer name of 15 characters", HeaderWith("computer: LAB PC 3", "computer: " + std::string(15, 'C')),
       nullptr, 0},
      {"a computer name of 16 characters", HeaderWith("computer: LAB PC 3", "computer: " + std::string(16, 'C')),
       "line 3: the header's computer line holds a value of 16 characters where the program writes at most 15", 0},
      {"a computer line of 10 MB", HeaderWith("computer: LAB PC 3", "computer: " + std::string(10 << 20, 'C')),
       "line 3: the header's computer line holds a value of 10485760 characters", 0},
      {"a version of 64 characters", HeaderWith("version=1.4.0", "version=" + std::string(64, '1')), nullptr, 0},
      {"a version of 65 characters", HeaderWith("version=1.4.0", "version=" + std::string(65, '1')),
       "line 2: the header's program line holds a value of 65 characters where the program writes at most 64", 0},
      {"a build of 6 characters", HeaderWith("build=lab", "build=fields"),
       "line 2: the header's program line holds a value of 6 characters where the program writes at most 5", 0},
  };
  for (const Case& c : cases) {
    SessionLogData log;
    std::string error;
    const bool read = ParseSessionLog(c.Text, log, error);
    if (c.Error == nullptr) {
      EXPECT_TRUE(read) << c.Name << ": " << error;
      EXPECT_EQ(log.Trials.size(), c.Trials) << c.Name;
    } else {
      EXPECT_FALSE(read) << c.Name;
      EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Name << ": " << error;
    }
  }
}

TEST(SessionLogs, Matching) {
  const LocalDateTime nine{2026, 12, 13, 9, 5, 7}, later{2026, 12, 13, 9, 5, 8};
  const RunKey a{nine, 5000, 1}, b{later, 5000, 1}, c{nine, 5000, 2};
  const RunKey aOtherTick{nine, 5001, 1}, aWithoutCondition{nine, 5000, 0};
  struct Case {
    const char* Name;
    std::vector<RunKey> Records, Logs;
    std::vector<int> Expected;  // the log of each record
    std::vector<size_t> LogsWithoutRecord;
  };
  const Case cases[] = {
      {"each record its log, in any order", {a, b}, {b, a}, {1, 0}, {}},
      {"a record without a log", {a, b}, {a}, {0, kNoLog}, {}},
      {"a log without a record", {a}, {a, b}, {0}, {1}},
      {"the same start in another condition", {a}, {c}, {kNoLog}, {0}},
      {"the same second on another tick", {a}, {aOtherTick}, {kNoLog}, {0}},
      {"a log that does not name its condition", {a}, {aWithoutCondition}, {0}, {}},
      {"two logs of one run: neither", {a, b}, {a, a}, {kNoLog, kNoLog}, {}},
      {"one log fits two records: neither", {a, a, b}, {a, b}, {kNoLog, kNoLog, 1}, {}},
      {"a conditionless log fits two conditions: neither", {a, c}, {aWithoutCondition}, {kNoLog, kNoLog}, {}},
  };
  for (const Case& k : cases) {
    const LogMatch match = MatchLogs(k.Records, k.Logs);
    EXPECT_EQ(match.LogOfRecord, k.Expected) << k.Name;
    std::vector<size_t> alone;
    for (size_t l = 0; l < k.Logs.size(); ++l) {
      if (match.RecordsOfLog[l].empty()) alone.push_back(l);
    }
    EXPECT_EQ(alone, k.LogsWithoutRecord) << k.Name;
  }
}

// ---- Through the tool --------------------------------------------------------

double Decimal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(SessionLogs, ColumnsOfAnExport) {
  // Run 0 has its log beside it, run 1 a log given on the command line
  // from another folder, run 2 a damaged log and run 3 none; a stray log
  // matches nothing.
  RecordBuilder runs[4] = {CombinedRun(6, 2, 1), CombinedRun(6, 0, 0), CombinedRun(5, 1, 0), CombinedRun(4, 0, 0)};
  for (uint16_t i = 0; i < 4; ++i) SetRunStart(runs[i], static_cast<uint16_t>(10 + i), 5000 + i);
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "logs");
  // A copy of the first record, exported once, stands between it and the second.
  WriteRecords(dir / "results.bin", {&runs[0], &runs[0], &runs[1], &runs[2], &runs[3]});
  // The first trial of block 15 (step 8) has the window away during it.
  const uint32_t onset = runs[0].Record().Element({L::IatBlock(14).Array(L::OnsetTick)},
                                                  runs[0].StimulusAt(15, 0));
  const std::string away = EventLine(uint64_t{onset} * 1000 + 100000, "focus-lost") +
                           EventLine(uint64_t{onset} * 1000 + 200000, "focus-regained away_us=100000");
  WriteBytes(dir / "session-20261213-090510.log", SessionLogOf(runs[0], 1000, away));
  WriteBytes(dir / "logs" / "copied.log", SessionLogOf(runs[1], 1003));
  std::string damaged = SessionLogOf(runs[2], 1000);
  damaged.insert(damaged.find("trial "), "trial step=x\r\n");
  WriteBytes(dir / "session-20261213-090512.log", damaged);
  RecordBuilder stray = runs[3];
  SetRunStart(stray, 59, 1);
  WriteBytes(dir / "session-20261213-090559.log", SessionLogOf(stray, 1000) + "trial step=4 posi");

  // The log beside the results given once more is still one log; a log
  // given that is not there is reported and changes nothing.
  const RunResult run = RunTool({(dir / "results.bin").string(), (dir / "logs" / "copied.log").string(),
                                 (dir / "session-20261213-090510.log").string(), (dir / "gone.log").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("session log " + (dir / "gone.log").string() + ": no such file"), std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("session log " + (dir / "session-20261213-090512.log").string() +
                         " is damaged: line 13: a trial line"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("session-20261213-090559.log (start 2026-12-13 09:05:59, tick 1) matches no record"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("2 records without a session log: " + (dir / "results.bin").string() + " record 3, " +
                         (dir / "results.bin").string() + " record 4\n"),
            std::string::npos)
      << run.Err;

  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 4u);
  // Appended after every column of the record (text_code_page came last).
  EXPECT_EQ(p.Header[p.Header.size() - 2], "late_timers") << "appended after every column of the record";
  EXPECT_EQ(p.Header.back(), "text_code_page");
  EXPECT_EQ(p.At(0, "session_log"), "session-20261213-090510.log");
  EXPECT_EQ(p.At(1, "session_log"), "copied.log");
  for (size_t row : {0u, 1u}) {
    EXPECT_EQ(p.At(row, "computer"), "LAB PC 3");
    EXPECT_EQ(p.At(row, "program_version"), "1.4.0");
    EXPECT_EQ(p.At(row, "build"), "lab");
    EXPECT_EQ(p.At(row, "refresh_hz"), "75");
    EXPECT_EQ(p.At(row, "timer_resolution_ms"), "15.625");
  }
  EXPECT_EQ(p.At(0, "focus_lost"), "1");
  EXPECT_EQ(p.At(0, "focus_lost_ms"), "100.000");
  EXPECT_EQ(p.At(1, "focus_lost"), "0");
  EXPECT_EQ(p.At(1, "late_timers"), "0");
  for (const char* column : {"computer", "session_log", "focus_lost", "focus_lost_ms", "late_timers"}) {
    EXPECT_EQ(p.At(2, column), "") << column << " of the record whose log is damaged";
    EXPECT_EQ(p.At(3, column), "") << column << " of the record without a log";
  }

  const Table t = ReadTable(dir / "trials.csv");
  EXPECT_EQ(t.Header.back(), "focus_lost_during");
  size_t away0 = 0, rows0 = 0;
  for (size_t r = 0; r < t.Rows.size(); ++r) {
    const std::string participant = t.At(r, "participant");
    const std::string& latency = t.At(r, "latency_ms");
    if (participant == "1") {
      ++rows0;
      EXPECT_EQ(t.At(r, "latency_us"), latency + "000") << "row " << r;
      EXPECT_EQ(t.At(r, "first_latency_us"), t.At(r, "first_latency_ms") + "000") << "row " << r;
      const bool during = t.At(r, "block") == "15" && t.At(r, "trial") == "0";
      EXPECT_EQ(t.At(r, "focus_lost_during"), during ? "1" : "0") << "row " << r;
      away0 += during;
    } else if (participant == "2") {
      EXPECT_EQ(t.At(r, "latency_us"), std::to_string(std::stoul(latency) * 1003)) << "row " << r;
    } else {
      EXPECT_EQ(t.At(r, "latency_us"), "") << "row " << r;
      EXPECT_EQ(t.At(r, "focus_lost_during"), "") << "row " << r;
    }
  }
  EXPECT_EQ(away0, 1u);
  EXPECT_EQ(rows0, 24u);

  const Table s = ReadTable(dir / "scores.csv");
  EXPECT_EQ(s.Header.back(), "norwegians_d_us");
  for (size_t row : {0u, 1u}) {
    ASSERT_NE(s.At(row, "combined_d"), "");
    // The same latencies on the counter give the same D; scaled ones too (D has no unit).
    EXPECT_NEAR(Decimal(s.At(row, "combined_d_us")), Decimal(s.At(row, "combined_d")), 2e-6) << row;
    EXPECT_EQ(s.At(row, "muslims_d_us"), "") << "the record holds no trials of blocks 5 to 12";
  }
  EXPECT_EQ(s.At(2, "combined_d_us"), "");
  EXPECT_EQ(s.At(3, "combined_d_us"), "");

  // The manifest names the two logs the tables drew on among its inputs,
  // and neither the damaged nor the stray one.
  Manifest m;
  std::string problem;
  ASSERT_TRUE(ParseManifest(ReadBytes(dir / kManifestName), m, problem)) << problem;
  std::vector<std::string> inputs;
  for (const FileDigest& input : m.Inputs) inputs.push_back(input.Name);
  const std::vector<std::string> expected = {(dir / "results.bin").string(),
                                             (dir / "session-20261213-090510.log").string(),
                                             (dir / "logs" / "copied.log").string()};
  EXPECT_EQ(inputs, expected);
  FileDigest log;
  ASSERT_TRUE(DigestOfFile(dir / "logs" / "copied.log", log, safe_files::Links::Follow));
  EXPECT_EQ(m.Inputs[2].Sha256, log.Sha256);
}

// Typed text is read in the code page the run's session log names: a job
// typed on a Turkish PC (code page 1254) comes out as typed. With --excel,
// a job Excel would run as a formula gets an apostrophe; the plain set keeps
// it as typed. Records whose code page is unknown while others are not the
// study's own are named, and so is a log naming a code page the export
// cannot read.
TEST(SessionLogs, TypedTextInTheCodePageItsLogNames) {
  const char* const turkish = "\xF6\xF0renci, \xFEof\xF6r";             // öğrenci, şoför in 1254
  const char* const formula = "=HYPERLINK(\"http://example.invalid/x\",\"Click\")";
  RecordBuilder runs[4] = {CombinedRun(4, 0, 0), CombinedRun(4, 0, 0), CombinedRun(4, 0, 0), CombinedRun(4, 0, 0)};
  for (uint16_t i = 0; i < 4; ++i) SetRunStart(runs[i], static_cast<uint16_t>(20 + i), 6000 + i);
  runs[0].SetText(L::JobText, turkish);
  runs[1].SetText(L::JobText, formula);
  runs[2].SetText(L::JobText, "\xF6");  // no log: read as 1252
  runs[3].SetText(L::JobText, "-x");
  ScratchFolder dir;
  WriteRecords(dir / "results.bin", {&runs[0], &runs[1], &runs[2], &runs[3]});
  auto logIn = [](const RecordBuilder& run, const char* codePage) {
    std::string log = SessionLogOf(run, 1000);
    const std::string line = "ansi_code_page: 1252\r\n";
    return log.replace(log.find(line), line.size(), std::string("ansi_code_page: ") + codePage + "\r\n");
  };
  WriteBytes(dir / "session-20261213-090520.log", logIn(runs[0], "1254"));
  WriteBytes(dir / "session-20261213-090521.log", logIn(runs[1], "1252"));
  WriteBytes(dir / "session-20261213-090523.log", logIn(runs[3], "932"));

  const RunResult plain = RunTool({(dir / "results.bin").string()});
  ASSERT_EQ(plain.Status, kExitOk) << plain.Err;
  const std::string bin = (dir / "results.bin").string();
  EXPECT_NE(plain.Err.find("session log session-20261213-090523.log names code page 932, which the export cannot "
                           "read; the typed text of its record is read as 1252\n"),
            std::string::npos)
      << plain.Err;
  EXPECT_NE(plain.Err.find("2 records without a known code page (" + bin + " record 2, " + bin +
                           " record 3): typed text read as 1252, while other records' session logs name code page "
                           "1254"),
            std::string::npos)
      << plain.Err;
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 4u);
  ExpectCells(p, {{0, "job", "\xC3\xB6\xC4\x9Frenci, \xC5\x9Fof\xC3\xB6r"},
                  {0, "text_code_page", "1254"},
                  {1, "job", formula},
                  {1, "text_code_page", "1252"},
                  {2, "job", "\xC3\xB6"},
                  {2, "text_code_page", ""},
                  {3, "job", "-x"},
                  {3, "text_code_page", ""}});

  const std::filesystem::path excel = dir / "excel";
  std::filesystem::create_directory(excel);
  const RunResult guarded = RunTool({"--excel", "-o", excel.string(), bin});
  ASSERT_EQ(guarded.Status, kExitOk) << guarded.Err;
  const std::string bytes = ReadBytes(excel / "participants.csv");
  ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
  const Table e = ReadTable(excel / "participants.csv");
  ASSERT_EQ(e.Rows.size(), 4u);
  ExpectCells(e, {{0, "job", "\xC3\xB6\xC4\x9Frenci, \xC5\x9Fof\xC3\xB6r"},
                  {1, "job", std::string("'") + formula},
                  {2, "job", "\xC3\xB6"},
                  {3, "job", "'-x"}});
  // Only typed text: the tool's own columns are the plain set's.
  for (size_t r = 0; r < 4; ++r) EXPECT_EQ(e.At(r, "combined_d"), p.At(r, "combined_d")) << r;
}

// One run with its log beside the results, the log reached once more by
// another name: still one log (the record gets it), where a copy of the
// file is a second log of the same run (the record gets none).
TEST(SessionLogs, OneFileUnderAnotherNameIsOneLog) {
  namespace fs = std::filesystem;
  const char* const kLogName = "session-20261213-090510.log";
  struct Case {
    const char* Name;
    std::function<fs::path(const ScratchFolder&)> OtherName;  // made in the folder
    bool OneLog;
  };
  const Case cases[] = {
      {"its own path given again", [&](const ScratchFolder& dir) { return dir / kLogName; }, true},
      {"another spelling of its folder",
       [&](const ScratchFolder& dir) {
         fs::create_directory(dir / "logs");
         return dir.Path() / "logs" / ".." / "." / kLogName;
       },
       true},
      {"a hard link",
       [&](const ScratchFolder& dir) {
         fs::create_directory(dir / "logs");
         fs::create_hard_link(dir / kLogName, dir / "logs" / "linked.log");
         return dir / "logs" / "linked.log";
       },
       true},
#ifndef _WIN32
      {"a symbolic link to its folder",
       [&](const ScratchFolder& dir) {
         fs::create_directory_symlink(dir.Path(), dir / "alias");
         return dir / "alias" / kLogName;
       },
       true},
#endif
      {"a copy",
       [&](const ScratchFolder& dir) {
         fs::create_directory(dir / "logs");
         fs::copy_file(dir / kLogName, dir / "logs" / "copied.log");
         return dir / "logs" / "copied.log";
       },
       false},
  };
  RecordBuilder run = CombinedRun(6, 0, 0);
  SetRunStart(run, 10, 5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder dir;
    WriteRecords(dir / "results.bin", {&run});
    WriteBytes(dir / kLogName, SessionLogOf(run, 1000));
    const RunResult result = RunTool({(dir / "results.bin").string(), c.OtherName(dir).string()});
    ASSERT_EQ(result.Status, kExitOk) << result.Err;
    const Table p = ReadTable(dir / "participants.csv");
    ASSERT_EQ(p.Rows.size(), 1u);
    EXPECT_EQ(p.At(0, "session_log"), c.OneLog ? kLogName : "");
    EXPECT_EQ(result.Err.find("fits 2 session logs") == std::string::npos, c.OneLog) << result.Err;
  }
}

TEST(SessionLogs, AComputerNameLongerThanWindowsAllowsIsDamage) {
  // Ten MB of name would otherwise be ten MB in participants.csv and more
  // in the page.
  RecordBuilder runs[2] = {CombinedRun(6, 0, 0), CombinedRun(6, 0, 0)};
  SetRunStart(runs[0], 10, 5000);
  SetRunStart(runs[1], 11, 6000);
  ScratchFolder dir;
  WriteRecords(dir / "results.bin", {&runs[0], &runs[1]});
  std::string overlong = SessionLogOf(runs[0], 1000);
  overlong.replace(overlong.find("LAB PC 3"), 8, std::string(10 << 20, 'N'));
  WriteBytes(dir / "session-20261213-090510.log", overlong);
  WriteBytes(dir / "session-20261213-090511.log", SessionLogOf(runs[1], 1000));
  const RunResult run = RunTool({(dir / "results.bin").string(), "--report"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("session log " + (dir / "session-20261213-090510.log").string() +
                         " is damaged: line 3: the header's computer line holds a value of 10485760 characters"),
            std::string::npos)
      << run.Err.substr(0, 2000);
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 2u) << "the record of the damaged log is exported, without it";
  EXPECT_EQ(p.At(0, "session_log"), "");
  EXPECT_EQ(p.At(0, "computer"), "");
  EXPECT_EQ(p.At(1, "computer"), "LAB PC 3");
  EXPECT_LT(std::filesystem::file_size(dir / "participants.csv"), 100000u);
  EXPECT_LT(std::filesystem::file_size(dir / "report.html"), 1000000u);
}

TEST(SessionLogs, CounterDUsesTheCounterLatencies) {
  // The log's latencies are those stored, except that block 16 is 200 ms
  // slower on the counter: its D grows. The slow limit applies in µs.
  RecordBuilder run = CombinedRun(6, 0, 0);
  DecodedRecord decoded;
  DecodeRecord(run.Record(), true, decoded);
  SessionLogData log;
  std::string error;
  ASSERT_TRUE(ParseSessionLog(SessionLogOf(run, 1000), log, error)) << error;
  for (LogTrial& t : log.Trials) {
    if (IatBlockOrder[1][t.Step - kFirstIatStep] == 16) t.RightUs += 200000;
  }
  auto counterD = std::make_unique<RecordLog>();
  counterD->Set(&log, decoded);
  const ScoreResult& counter = counterD->CounterScore(0);
  ASSERT_TRUE(decoded.Scores[0].HasD);
  ASSERT_TRUE(counter.HasD);
  EXPECT_GT(counter.D, decoded.Scores[0].D + 0.1);
  EXPECT_EQ(counter.Used, decoded.Scores[0].Used);

  for (LogTrial& t : log.Trials) t.RightUs = 10000001;  // every one over 10 s: none scored
  counterD->Set(&log, decoded);
  EXPECT_FALSE(counterD->CounterScore(0).HasD);
  EXPECT_EQ(counterD->CounterScore(0).Slow, decoded.Scores[0].Used);
}

}  // namespace
