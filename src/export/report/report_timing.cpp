// "Sessions and timing" of report.html: what the session logs say of the
// computers, their clocks and the interruptions, gathered per record and
// written as tables and one plot.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "content/counterbalancing.h"
#include "export/report/report_sections.h"
#include "export/report/svg_plot.h"

void ComputerTiming::AddDiff(int64_t us) {
  const int64_t clamped = std::clamp(us, -kDiffLimitUs, kDiffLimitUs);
  Diffs.Add(static_cast<size_t>((clamped + kDiffLimitUs + kDiffBinUs / 2) / kDiffBinUs));
  MaxAbsUs = std::max(MaxAbsUs, static_cast<uint64_t>(us < 0 ? -us : us));
}

DiffFigures DiffFiguresOf(const ComputerTiming& computer) {
  const Histogram& d = computer.Diffs;
  if (d.Total() == 0) return {0, 0, 0, 0, 0};
  const auto ms = [&](double p) { return (d.Quantile(p) * kDiffBinUs - kDiffLimitUs) / 1000.0; };
  return {d.Total(), ms(0.05), ms(0.5), ms(0.95), static_cast<double>(computer.MaxAbsUs) / 1000.0};
}

namespace {

// The record's trials whose right key both clocks have: stored minus counter.
void AddDiffs(const ReportRecord& r, ComputerTiming& computer) {
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[r.Condition][step];
    const BlockTrials& trials = r.Blocks[block - 1];
    for (uint32_t i = 0; i < trials.Count; ++i) {
      const Trial& t = trials.Trials[i];
      const LogTrial* seen = r.Log->TrialAt(block, t.Position);
      if (!t.HasLatency || seen == nullptr || !seen->HasRight || seen->Stimulus != t.Stimulus) continue;
      computer.AddDiff(static_cast<int64_t>(t.Latency) * 1000 - static_cast<int64_t>(seen->RightUs));
    }
  }
}

}  // namespace

void SessionTiming::Add(const ReportRecord& r) {
  if (r.Log == nullptr || r.Log->Log() == nullptr) {
    ++WithoutLog;
    return;
  }
  ++WithLog;
  const SessionLogData& log = *r.Log->Log();
  const auto version = std::make_tuple(log.Computer, log.Version, log.Build);
  const bool room = Versions.size() < kMostKeys || Versions.contains(version);
  if (room) ++Versions[version];
  if (RefreshHz.size() < kMostKeys || RefreshHz.contains(log.RefreshHz)) ++RefreshHz[log.RefreshHz];
  if (Computers.size() < kMostKeys || Computers.contains(log.Computer)) {
    ComputerTiming& computer = Computers[log.Computer];
    ++computer.Sessions;
    if (r.Blocks != nullptr) AddDiffs(r, computer);
  }
  Others += !room;
  if (log.FocusLost != 0 || log.LateTimers != 0) {
    ++InterruptedTotal;
    if (Interrupted.size() < kListed) {
      Interrupted.push_back(
          {r.Key.Participant, r.Key.Record, r.Key.File, log.Name, log.FocusLost, log.LateTimers, log.AwayUs});
    }
  }
  if (r.Scores == nullptr) return;
  for (int s = 0; s < kScoreCount; ++s) {
    const ScoreResult& counter = r.Log->CounterScore(s);
    if (!counter.HasD || !r.Scores[s].HasD) continue;
    const double difference = std::fabs(counter.D - r.Scores[s].D);
    D[s].N += 1;
    D[s].Sum += difference;
    D[s].Max = std::max(D[s].Max, difference);
  }
}

// ---- The section -------------------------------------------------------------

namespace {

void WriteVersions(HtmlWriter& h, const SessionTiming& t) {
  h.Raw("<h3>Computers and program versions</h3>\n");
  TableWriter table(h, "timing-versions", {"Computer", "Program version", "Build", "Sessions"}, 0b111);
  for (const auto& [key, sessions] : t.Versions) {
    const auto& [computer, version, build] = key;
    table.Row({computer.empty() ? "(no name)" : computer, version, build, Count(sessions)});
  }
}

void WriteRefreshRates(HtmlWriter& h, const SessionTiming& t) {
  h.Raw("<h3>Refresh rates</h3>\n");
  TableWriter table(h, "timing-refresh", {"Refresh rate (Hz)", "Sessions"}, 0b1);
  for (const auto& [hz, sessions] : t.RefreshHz) {
    table.Row({hz == 0 ? "not reported by the driver" : std::to_string(hz), Count(sessions)});
  }
}

// One box per computer: 5th to 95th percentile with the median.
void WriteDiffPlot(HtmlWriter& h, const std::vector<std::pair<std::string, DiffFigures>>& rows) {
  double low = 0, high = 0;
  for (const auto& [name, f] : rows) {
    low = std::min(low, f.P5);
    high = std::max(high, f.P95);
  }
  if (high - low < 1) high = low + 1;
  const int n = static_cast<int>(rows.size());
  const Plot p{70, 16, 810, 200, RoundAxis(low, high, 5), n};
  h.Raw("<figure>");
  OpenSvg(h, 900, 270, "timing-diff-plot", "Stored latency minus counter latency per computer");
  WriteYAxis(h, p, "Stored \u2212 counter (ms)");
  for (int c = 0; c < n; ++c) {
    const DiffFigures& f = rows[c].second;
    const Box box{f.P5, f.P5, f.Median, f.P95, f.P95};
    WriteBox(h, p, c, box, kSkyBlue,
             rows[c].first + ": median " + Fixed(f.Median, 2) + " ms, 5th to 95th percentile " + Fixed(f.P5, 2) +
                 " to " + Fixed(f.P95, 2) + " ms");
    WriteCategoryLabel(h, p, c, rows[c].first, Count(f.N) + " trials");
  }
  WriteXTitle(h, p, p.Bottom() + 44, "Computer (box: 5th to 95th percentile, line: median)");
  h.Raw("</svg><figcaption>Each trial's latency to the right key as stored (whole ms, message times) minus "
        "the same span on the performance counter.</figcaption></figure>\n");
}

void WriteDiffs(HtmlWriter& h, const SessionTiming& t) {
  h.Raw("<h3>Stored latency minus counter latency</h3>\n"
        "<p class=\"note\">The stored latencies step with the system's clock (about 15.6 ms on many PCs, "
        "<code>timer_resolution_ms</code> in participants.csv); the counter is finer than 1 \u00b5s. "
        "Differences beyond \u00b150 ms count at the edge for the percentiles.</p>\n");
  std::vector<std::pair<std::string, DiffFigures>> rows;
  for (const auto& [computer, timing] : t.Computers) {
    const DiffFigures f = DiffFiguresOf(timing);
    if (f.N != 0) rows.emplace_back(computer.empty() ? "(no name)" : computer, f);
  }
  if (rows.empty()) {
    h.Raw("<p>No trial has both latencies.</p>\n");
    return;
  }
  WriteDiffPlot(h, rows);
  TableWriter table(h, "timing-diffs",
                    {"Computer", "Trials", "Median (ms)", "5th percentile (ms)", "95th percentile (ms)",
                     "Largest |difference| (ms)"},
                    0b1);
  for (const auto& [name, f] : rows) {
    table.Row({name, Count(f.N), Fixed(f.Median, 2), Fixed(f.P5, 2), Fixed(f.P95, 2), Fixed(f.MaxAbs, 3)});
  }
}

void WriteInterrupted(HtmlWriter& h, const SessionTiming& t) {
  h.Raw("<h3>Sessions with focus lost or late timers</h3>\n");
  if (t.InterruptedTotal == 0) {
    h.Raw("<p>In no session did the study window lose the focus or a timer run late.</p>\n");
    return;
  }
  {
    TableWriter table(h, "timing-interrupted",
                      {"Participant", "File", "Record", "Session log", "Focus lost", "Time away (ms)", "Late timers"},
                      0b1010);
    for (const InterruptedSession& s : t.Interrupted) {
      table.Row({Count(s.Participant), s.File, Count(s.Record), s.Log, Count(s.FocusLost), MillisecondsText(s.AwayUs),
                 Count(s.LateTimers)});
    }
  }
  if (t.InterruptedTotal > t.Interrupted.size()) {
    h.Put("<p class=\"note\">The first %llu of %llu such sessions; participants.csv has every one.</p>\n",
          static_cast<unsigned long long>(t.Interrupted.size()), static_cast<unsigned long long>(t.InterruptedTotal));
  }
}

void WriteDDifferences(HtmlWriter& h, const SessionTiming& t) {
  h.Raw("<h3>D from the counter against D as stored</h3>\n"
        "<p class=\"note\">The same algorithm on the counter's latencies (<code>*_d_us</code> in scores.csv) "
        "against the D of the stored latencies, over the records that have both.</p>\n");
  TableWriter table(h, "timing-d", {"Score", "Records", "Mean |D_us \u2212 D|", "Largest |D_us \u2212 D|"}, 0b1);
  for (int s = 0; s < kScoreCount; ++s) {
    const DDifference& d = t.D[s];
    table.Row({ScoreNames[s], Count(d.N), d.N == 0 ? "\u2014" : Fixed(d.Mean(), 4),
               d.N == 0 ? "\u2014" : Fixed(d.Max, 4)});
  }
}

}  // namespace

void WriteTimingSection(HtmlWriter& h, const ReportSummary& s) {
  const SessionTiming& t = s.Timing;
  h.Raw("<section id=\"timing\"><h2>Sessions and timing</h2>\n");
  if (t.WithLog == 0) {
    h.Raw("<p>No record has a session log: the study program's session-*.log files were neither beside the "
          "results files nor given to the export.</p></section>\n");
    return;
  }
  h.Put("<p>%llu of %llu records have a session log.", static_cast<unsigned long long>(t.WithLog),
        static_cast<unsigned long long>(t.WithLog + t.WithoutLog));
  if (t.Others != 0) {
    h.Put(" %llu sessions of further computers or versions are left out of the tables below.",
          static_cast<unsigned long long>(t.Others));
  }
  h.Raw("</p>\n");
  WriteVersions(h, t);
  WriteRefreshRates(h, t);
  WriteDiffs(h, t);
  WriteInterrupted(h, t);
  WriteDDifferences(h, t);
  h.Raw("</section>\n");
}
