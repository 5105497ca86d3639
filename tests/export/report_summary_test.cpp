// The figures report.html is made from, without the page: session bars,
// the next conditions, error rates, D bins and boxes, the plots' axes, and
// what one record adds to the summaries.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "export/report/report_summary.h"
#include "export/report/svg_plot.h"
#include "support.h"

namespace {

struct SessionCase {
  const char* Name;
  std::vector<uint32_t> Seconds;
  uint32_t First, Width, Highest;
  std::vector<std::pair<size_t, uint64_t>> Bars;  // bar, count; the others 0
  size_t BarCount;
};

TEST(ReportSummaryFigures, SessionBarsSpanTenMinutesAtLeastAndSixtyBarsAtMost) {
  const SessionCase cases[] = {
      {"one session of 24 min: a scale from 20 to 29", {24 * 60 + 5}, 20, 1, 29, {{4, 1}}, 10},
      {"under a minute: the scale starts at 0", {30, 59}, 0, 1, 9, {{0, 2}}, 10},
      {"10 and 100 min: two-minute bars", {600, 6000, 6059}, 10, 2, 100, {{0, 1}, {45, 2}}, 46},
      {"three hours or more share the last minute", {20 * 60, 5 * 3600}, 20, 5, 180, {{0, 1}, {32, 1}}, 33},
      {"0 to 179 min: five-minute bars", {0, 179 * 60}, 0, 5, 179, {{0, 1}, {35, 1}}, 36},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Histogram seconds(kSessionSecondsMax + 1);
    for (uint32_t s : c.Seconds) seconds.Add(s);
    const SessionBars bars = SessionBarsOf(seconds);
    EXPECT_EQ(bars.First, c.First);
    EXPECT_EQ(bars.Width, c.Width);
    EXPECT_EQ(bars.Highest, c.Highest);
    std::vector<uint64_t> expected(c.BarCount, 0);
    for (const auto& [bar, count] : c.Bars) expected[bar] = count;
    EXPECT_EQ(bars.Counts, expected);
    EXPECT_LE(bars.Counts.size(), 60u);
  }
}

TEST(ReportSummaryFigures, NextConditionsAreThoseWithTheFewestParticipants) {
  struct Case {
    std::vector<std::pair<int, uint64_t>> Complete, Incomplete;  // condition, participants
    std::vector<int> Next;
  };
  const Case cases[] = {
      {{}, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 1}, {7, 2}, {8, 2}}, {}, {6}},
      {{{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}}, {{2, 1}, {5, 1}}, {1, 3, 4, 6, 7, 8}},
      // An incomplete session counts like a complete one.
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, {{8, 1}}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    ReportSummary s;
    for (const auto& [condition, n] : c.Complete) s.Conditions[condition - 1].Complete = n;
    for (const auto& [condition, n] : c.Incomplete) s.Conditions[condition - 1].Incomplete = n;
    EXPECT_EQ(NextConditions(s), c.Next);
  }
}

TEST(ReportSummaryFigures, ErrorRateIsOfTheTrialsWithAKey) {
  struct Case {
    uint64_t Presented, Answered, Errors;
    double Rate;
  };
  for (const Case& c : {Case{24, 0, 0, 0}, Case{48, 40, 10, 25}, Case{48, 48, 48, 100}, Case{24, 3, 1, 100.0 / 3}}) {
    BlockSummary b;
    b.Presented = c.Presented;
    b.Answered = c.Answered;
    b.Errors = c.Errors;
    EXPECT_DOUBLE_EQ(ErrorRate(b), c.Rate) << c.Errors << " of " << c.Answered;
  }
}

TEST(ReportSummaryFigures, DBinsAreAThousandthWideInsideTen) {
  struct Case {
    double D;
    size_t Bin;
  };
  for (const Case& c : {Case{0.0, 10000}, Case{0.0015, 10001}, Case{-0.0005, 9999}, Case{-10.0, 0}, Case{-25.0, 0},
                        Case{9.9995, 19999}, Case{10.0, 19999}, Case{31.0, 19999}}) {
    EXPECT_EQ(DBin(c.D), c.Bin) << c.D;
  }
  EXPECT_NEAR(DOfBin(10000), 0.0005, 1e-12);
  EXPECT_NEAR(DOfBin(0), -9.9995, 1e-12);
}

TEST(ReportSummaryFigures, BoxesTakeTheirQuantilesAndTheExactExtremes) {
  Histogram latency(kSlowLimitMs + 1);
  for (size_t ms = 1; ms <= 100; ++ms) latency.Add(ms);
  const Box l = LatencyBox(latency);  // type-7 quantiles of 1 .. 100
  EXPECT_DOUBLE_EQ(l.Low, 10.9);
  EXPECT_DOUBLE_EQ(l.Q1, 25.75);
  EXPECT_DOUBLE_EQ(l.Median, 50.5);
  EXPECT_DOUBLE_EQ(l.Q3, 75.25);
  EXPECT_DOUBLE_EQ(l.High, 90.1);

  ScoreSummary d;
  for (double v : {-0.5123, 0.1, 0.2, 0.3, 1.4567}) d.Bins.Add(DBin(v));
  d.WithD = 5;
  d.Min = -0.5123;
  d.Max = 1.4567;
  const Box b = DBox(d);
  EXPECT_EQ(b.Low, -0.5123);
  EXPECT_EQ(b.High, 1.4567);
  EXPECT_NEAR(b.Q1, 0.1, 0.001);
  EXPECT_NEAR(b.Median, 0.2, 0.001);
  EXPECT_NEAR(b.Q3, 0.3, 0.001);
  // A single D: its bin's middle is kept inside the exact value.
  ScoreSummary one;
  one.Bins.Add(DBin(0.1234));
  one.WithD = 1;
  one.Min = one.Max = 0.1234;
  const Box single = DBox(one);
  for (double v : {single.Low, single.Q1, single.Median, single.Q3, single.High}) EXPECT_EQ(v, 0.1234);
}

TEST(ReportPlotAxes, RoundStepsCoverTheRange) {
  struct Case {
    double Low, High;
    int Ticks;
    Axis Expected;
  };
  const Case cases[] = {
      {0, 10, 4, {0, 10, 2.5}},     {0, 1234, 5, {0, 1250, 250}}, {-1.3, 2.2, 8, {-1.5, 2.5, 0.5}},
      {3, 3, 4, {3, 4, 0.25}},      {0, 97, 5, {0, 100, 20}},     {0, 10000, 5, {0, 10000, 2000}},
  };
  for (const Case& c : cases) {
    const Axis a = RoundAxis(c.Low, c.High, c.Ticks);
    EXPECT_NEAR(a.Min, c.Expected.Min, 1e-9) << c.Low << " to " << c.High;
    EXPECT_NEAR(a.Max, c.Expected.Max, 1e-9) << c.Low << " to " << c.High;
    EXPECT_NEAR(a.Step, c.Expected.Step, 1e-9) << c.Low << " to " << c.High;
  }
  // Counts never step by less than one, nor by a fraction (no tick at 2.5).
  for (const auto& [highest, max] :
       {std::pair<uint64_t, double>{0, 1}, {1, 1}, {3, 3}, {7, 8}, {12, 15}, {13, 15}, {26, 30}, {240, 250}}) {
    const Axis a = CountAxis(highest);
    EXPECT_EQ(a.Min, 0);
    EXPECT_EQ(a.Max, max) << highest;
    EXPECT_GE(a.Step, 1) << highest;
    EXPECT_EQ(a.Step, std::floor(a.Step)) << highest;
  }
}

// What one record adds: counted in its condition, complete or not; the
// session length only of a complete run, across a wrap of the tick counter;
// the first and last start among the records with a date.
TEST(ReportSummaryAdd, RecordsAreCountedWhereTheyBelong) {
  const ReportKey key{1, "results.bin", 0};
  // Key, condition, start, start and save tick, no blocks or scores, fast flag, complete, copies.
  const ReportRecord records[] = {
      {key, 3, {2026, 11, 5, 9, 30, 0}, 1000, 1000 + 25 * 60000, nullptr, nullptr, false, true, 0},
      {key, 3, {2026, 11, 4, 14, 0, 0}, 1000, 0, nullptr, nullptr, false, false, 2},
      // No date; the ticks wrap.
      {key, 8, {0, 0, 0, 0, 0, 0}, 4294000000u, 4294000000u + 20 * 60000, nullptr, nullptr, false, true, 1},
      // No such condition: left out.
      {key, 9, {2020, 1, 1, 0, 0, 0}, 0, 60000, nullptr, nullptr, false, true, 0},
  };
  ReportSummary s;
  for (const ReportRecord& r : records) s.Add(r);
  EXPECT_EQ(s.Records, 3u);
  EXPECT_EQ(s.Copies, 3u);
  EXPECT_EQ(s.Conditions[2].Complete, 1u);
  EXPECT_EQ(s.Conditions[2].Incomplete, 1u);
  EXPECT_EQ(s.Conditions[2].Copies, 2u);
  EXPECT_EQ(s.Conditions[7].Complete, 1u);
  EXPECT_EQ(s.Files, 1u);
  ASSERT_EQ(s.FileList.size(), 1u);
  EXPECT_EQ(s.FileList[0].Records, 3u);
  ASSERT_EQ(s.SessionSeconds.Total(), 2u);
  EXPECT_EQ(s.SessionSeconds.Quantile(0), 20 * 60);
  EXPECT_EQ(s.SessionSeconds.Quantile(1), 25 * 60);
  ASSERT_TRUE(s.HasDates);
  EXPECT_EQ(s.First.Day, 4);
  EXPECT_EQ(s.Last.Day, 5);
}

// ---- Sessions and timing -------------------------------------------------------

TEST(ReportSummaryFigures, StoredMinusCounterLatency) {
  struct Case {
    const char* Name;
    std::vector<int64_t> Us;
    DiffFigures Expected;  // ms
  };
  std::vector<int64_t> oneFar(19, 0);
  oneFar.push_back(-70000);
  const Case cases[] = {
      {"no trial", {}, {0, 0, 0, 0, 0}},
      {"the clocks agree", {0, 0, 0}, {3, 0, 0, 0, 0}},
      {"percentiles between order statistics", {3000, -1000, 1000, 0, 2000}, {5, -0.8, 1.0, 2.8, 3.0}},
      {"0.1 ms bins", {449, -451}, {2, -0.455, -0.05, 0.355, 0.451}},
      {"beyond 50 ms: at the edge, its size kept", oneFar, {20, -2.5, 0, 0, 70.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ComputerTiming computer;
    for (int64_t us : c.Us) computer.AddDiff(us);
    const DiffFigures f = DiffFiguresOf(computer);
    EXPECT_EQ(f.N, c.Expected.N);
    EXPECT_NEAR(f.P5, c.Expected.P5, 1e-9);
    EXPECT_NEAR(f.Median, c.Expected.Median, 1e-9);
    EXPECT_NEAR(f.P95, c.Expected.P95, 1e-9);
    EXPECT_NEAR(f.MaxAbs, c.Expected.MaxAbs, 1e-9);
  }
}

// A session on `computer` whose counter latencies are the stored ones, and
// `slowerUs` longer in block 15.
struct LoggedRun {
  RecordBuilder Builder = CombinedRun(4, 0, 0);
  DecodedRecord Decoded{};
  SessionLogData Log;
  RecordLog Figures;

  LoggedRun(const char* computer, uint32_t refreshHz, int64_t slowerUs, uint32_t focusLost, uint32_t lateTimers) {
    DecodeRecord(Builder.Record(), true, Decoded);
    Log.Name = std::string(computer) + ".log";
    Log.Computer = computer;
    Log.Version = "1.4.0";
    Log.Build = "lab";
    Log.RefreshHz = refreshHz;
    Log.FocusLost = focusLost;
    Log.AwayUs = focusLost * 2500u;
    Log.LateTimers = lateTimers;
    for (int step = 0; step < kIatStepsPerCondition; ++step) {
      const uint32_t block = IatBlockOrder[1][step];
      const BlockTrials& b = Decoded.Blocks[block - 1];
      for (uint32_t i = 0; i < b.Count; ++i) {
        const Trial& t = b.Trials[i];
        const uint64_t right = uint64_t{t.Latency} * 1000 + (block == 15 ? slowerUs : 0);
        Log.Trials.push_back({static_cast<uint32_t>(kFirstIatStep + step), t.Position, t.Stimulus, 1000, true, true, right, right, 0});
      }
    }
    Figures.Set(&Log, Decoded);
  }
  ReportRecord Record(uint64_t participant) const {
    ReportRecord r = ReportRecordOf(Decoded, {participant, "results.bin", participant - 1}, 0, true);
    r.Log = &Figures;
    return r;
  }
};

TEST(ReportSummaryFigures, SessionsAndTiming) {
  const auto a = std::make_unique<LoggedRun>("PC A", 60, 500, 1, 0);
  const auto b = std::make_unique<LoggedRun>("PC A", 60, 0, 0, 0);
  const auto c = std::make_unique<LoggedRun>("PC B", 0, 0, 0, 2);
  const auto none = std::make_unique<LoggedRun>("", 0, 0, 0, 0);
  SessionTiming t;
  t.Add(a->Record(1));
  t.Add(b->Record(2));
  t.Add(c->Record(3));
  ReportRecord without = none->Record(4);
  without.Log = nullptr;
  t.Add(without);

  EXPECT_EQ(t.WithLog, 3u);
  EXPECT_EQ(t.WithoutLog, 1u);
  using Key = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(t.Versions, (std::map<Key, uint64_t>{{{"PC A", "1.4.0", "lab"}, 2}, {{"PC B", "1.4.0", "lab"}, 1}}));
  EXPECT_EQ(t.RefreshHz, (std::map<uint32_t, uint64_t>{{0, 1}, {60, 2}}));
  // PC A: 2 sessions of 16 trials; block 15's four of the first are 0.5 ms slower on the counter.
  const DiffFigures pcA = DiffFiguresOf(t.Computers.at("PC A"));
  EXPECT_EQ(pcA.N, 32u);
  EXPECT_NEAR(pcA.MaxAbs, 0.5, 1e-9);
  EXPECT_NEAR(pcA.Median, 0, 1e-9);
  EXPECT_NEAR(pcA.P5, -0.5, 1e-9);
  EXPECT_EQ(DiffFiguresOf(t.Computers.at("PC B")).MaxAbs, 0);
  ASSERT_EQ(t.Interrupted.size(), 2u);
  EXPECT_EQ(t.InterruptedTotal, 2u);
  EXPECT_EQ(t.Interrupted[0].Participant, 1u);
  EXPECT_EQ(t.Interrupted[0].FocusLost, 1u);
  EXPECT_EQ(t.Interrupted[0].AwayUs, 2500u);
  EXPECT_EQ(t.Interrupted[1].Participant, 3u);
  EXPECT_EQ(t.Interrupted[1].LateTimers, 2u);
  // D: the same from both clocks for b and c; a's block 15 was slower on the counter.
  ASSERT_EQ(t.D[0].N, 3u);
  const double aDifference = std::fabs(a->Figures.CounterScore(0).D - a->Decoded.Scores[0].D);
  EXPECT_GT(aDifference, 1e-4);
  EXPECT_NEAR(t.D[0].Max, aDifference, 1e-12);
  EXPECT_NEAR(t.D[0].Mean(), aDifference / 3, 1e-9);
  EXPECT_EQ(t.D[1].N, 0u) << "no muslims D from these blocks";
}

}  // namespace
