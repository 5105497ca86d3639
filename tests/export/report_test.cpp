// report.html: its numbers against the CSV files of the same run, its
// markup (strict, nothing from outside) and its size for many records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/counterbalancing.h"
#include "export/analysis/explicit_indices.h"
#include "export/export.h"
#include "export/record/scoring.h"
#include "export/report/report.h"
#include "results/record_layout.h"
#include "support.h"

namespace fs = std::filesystem;
namespace L = RecordLayout;

namespace {

// ---- Reading the page ---------------------------------------------------------

std::string Unescape(const std::string& text) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : entities) {
      if (text.compare(i, std::strlen(entity), entity) == 0) {
        out += character;
        i += std::strlen(entity);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The cells of <table id="id">: the first row is the header. Fails the test
// when the table is missing or a row is not closed.
Table HtmlTable(const std::string& html, const std::string& id) {
  Table table;
  const size_t start = html.find("<table id=\"" + id + "\"");
  const size_t end = html.find("</table>", start);
  if (start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no table " << id;
    return table;
  }
  for (size_t row = html.find("<tr>", start); row < end; row = html.find("<tr>", row + 1)) {
    const size_t rowEnd = html.find("</tr>", row);
    if (rowEnd > end) {
      ADD_FAILURE() << "table " << id << ": a row is not closed";
      return table;
    }
    std::vector<std::string> cells;
    for (size_t cell = html.find("<t", row + 4); cell < rowEnd; cell = html.find("<t", cell + 1)) {
      const size_t open = html.find('>', cell) + 1;
      const size_t close = html.find("</t", open);
      cells.push_back(Unescape(html.substr(open, close - open)));
      cell = close;
    }
    (table.Header.empty() ? table.Header : table.Rows.emplace_back()) = cells;
  }
  return table;
}

// Each table row of `table` whose column `key` holds `value`.
const std::vector<std::string>* RowWhere(const Table& table, const std::string& key, const std::string& value) {
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    if (table.At(r, key) == value) return &table.Rows[r];
  }
  return nullptr;
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// R's default quantile (type 7) of sorted values.
double Quantile(const std::vector<double>& sorted, double p) {
  const double h = (sorted.size() - 1) * p;
  const size_t low = static_cast<size_t>(std::floor(h));
  if (low + 1 >= sorted.size()) return sorted[low];
  return sorted[low] + (h - low) * (sorted[low + 1] - sorted[low]);
}

#ifndef _WIN32
// True when python3's XML parser (expat, which stops at the first
// well-formedness error) accepts the file. The page is written as XHTML-
// compatible HTML so that this strict parser can check it.
bool StrictlyWellFormed(const fs::path& file) {
  const std::string command = "python3 -c \"import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])\" \"" +
                              file.string() + "\" 2>/dev/null";
  return std::system(command.c_str()) == 0;
}
#endif

std::string PageOf(const ReportBuilder& report) {
  FILE* file = TemporaryStream();
  EXPECT_TRUE(report.Write(file));
  std::string text;
  std::rewind(file);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Every src and href of the page points inside it.
void ExpectNothingFromOutside(const std::string& html) {
  for (const char* attribute : {"src=\"", "href=\"", "src='", "href='"}) {
    for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      const size_t begin = at + std::strlen(attribute);
      const std::string value = html.substr(begin, html.find(attribute[std::strlen(attribute) - 1], begin) - begin);
      EXPECT_EQ(value.find("http:"), std::string::npos) << value;
      EXPECT_EQ(value.find("https:"), std::string::npos) << value;
      EXPECT_EQ(value.find("//"), std::string::npos) << value;
      EXPECT_EQ(value.rfind('#', 0), 0u) << "not a place in the page: " << value;
    }
  }
  EXPECT_EQ(html.find("@import"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
}

// ---- Fixture records -------------------------------------------------------------

// Every word of the condition's blocks answered; every fifth word first
// wrong; one word per block over 10 s. `fast` makes most first keys come
// under 300 ms. Latencies differ by record so that the D scores differ.
RecordBuilder WholeRun(uint32_t condition, uint32_t variant, bool fast = false) {
  RecordBuilder r(condition);
  uint32_t state = 777 + variant;
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[condition][step];
    r.StartBlockShuffled(block, state);
    const uint32_t n = L::IatBlock(block - 1).Stimuli;
    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t s = r.StimulusAt(block, p);
      const char right = r.RightKey(block, s) == 0 ? 'd' : 'k', wrong = right == 'd' ? 'k' : 'd';
      uint32_t ms = 450 + (s * 53 + p * 29 + block * 31 * variant) % 700;
      if (fast && p % 3 != 0) ms = 180 + p;
      if (p == 7) ms = 10500 + variant;
      if (p % 5 == 2) {
        r.Present(block, p, 1000 + 2000 * p, {{wrong, ms / 2}, {right, ms}});
      } else {
        r.Present(block, p, 1000 + 2000 * p, {{right, ms}});
      }
    }
  }
  return r;
}

void SetStart(RecordBuilder& r, uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint32_t minutes) {
  r.SetHalf(L::Time::Year, year);
  r.SetHalf(L::Time::Month, month);
  r.SetHalf(L::Time::Day, day);
  r.SetHalf(L::Time::Hour, hour);
  r.SetWord(L::StartTick, 4294000000u);
  r.SetWord(L::SaveTick, 4294000000u + minutes * 60000u);  // wraps past 2^32
}

TEST(ReportHistogram, QuantilesAreThoseOfTheSortedValues) {
  const std::vector<std::vector<double>> cases = {
      {5}, {3, 3}, {1, 2}, {10, 0, 7, 7, 2}, {400, 401, 402, 1500, 9999, 10000, 0, 650}, {6, 6, 6, 6, 1, 9}};
  for (const std::vector<double>& values : cases) {
    Histogram histogram(10001);
    for (double v : values) histogram.Add(static_cast<size_t>(v));
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (double p : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
      EXPECT_DOUBLE_EQ(histogram.Quantile(p), Quantile(sorted, p)) << "p " << p << " of " << values.size();
    }
  }
}

TEST(ReportEscape, MarkupCharactersBecomeEntities) {
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(HtmlEscape("Bø \x01"), "Bø &#xFFFD;");
}

// ---- The page against the CSV files -------------------------------------------------

class ReportOfAnExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Conditions 1 (three, one fast), 2, 5 (two, the last block of one
    // skipped, so it has no combined D) and 8; none in 3, 4, 6 and 7.
    std::vector<RecordBuilder> records = {WholeRun(1, 1), WholeRun(1, 2), WholeRun(1, 3, true), WholeRun(2, 4),
                                          WholeRun(8, 5), WholeRun(5, 7)};
    RecordBuilder skipped = WholeRun(5, 6);
    skipped.StartBlock(18);
    for (uint32_t s = 0; s < 48; ++s) {
      skipped.SetWord(L::IatBlock(17).Array(L::OnsetTick) + 4 * s, 0);
      skipped.SetWord(L::IatBlock(17).Array(L::FirstLatency) + 4 * s, 0);
    }
    records.push_back(skipped);
    SetStart(records[0], 2026, 11, 3, 9, 21);
    SetStart(records[1], 2026, 11, 2, 14, 33);
    SetStart(records[4], 2026, 12, 1, 8, 27);
    std::vector<const RecordBuilder*> pointers;
    for (const RecordBuilder& r : records) pointers.push_back(&r);
    WriteRecords(dir_ / "results.bin", pointers);
    const RunResult run = RunTool({"--report", (dir_ / "results.bin").string()});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    html_ = ReadBytes(dir_ / "report.html");
    participants_ = ReadTable(dir_ / "participants.csv");
    trials_ = ReadTable(dir_ / "trials.csv");
    scores_ = ReadTable(dir_ / "scores.csv");
  }

  ScratchFolder dir_;
  std::string html_;
  Table participants_, trials_, scores_;
};

TEST_F(ReportOfAnExport, ParticipantsPerConditionAndTheNextConditions) {
  std::map<std::string, int> perCondition;
  for (const std::string& c : participants_.Column("condition")) ++perCondition[c];
  const Table shown = HtmlTable(html_, "participants-per-condition");
  ASSERT_EQ(shown.Rows.size(), 8u);
  for (size_t r = 0; r < shown.Rows.size(); ++r) {
    const std::string condition = shown.At(r, "Condition");
    EXPECT_EQ(shown.At(r, "Participants"), std::to_string(perCondition[condition])) << condition;
    EXPECT_EQ(shown.At(r, "Complete"), std::to_string(perCondition[condition])) << condition;
    EXPECT_EQ(shown.At(r, "Next"), perCondition[condition] == 0 ? "next" : "") << condition;
  }
  EXPECT_NE(html_.find("<span class=\"next\" id=\"next-conditions\">conditions 3, 4, 6, 7</span>"), std::string::npos);

  const Table summary = HtmlTable(html_, "summary-table");
  auto summaryValue = [&](const char* what) {
    const auto* row = RowWhere(summary, "", what);
    return row == nullptr ? std::string("<missing>") : (*row)[1];
  };
  EXPECT_EQ(summaryValue("Records exported (participants)"), std::to_string(participants_.Rows.size()));
  EXPECT_EQ(summaryValue("Results files"), "1");
  EXPECT_EQ(summaryValue("First session started"), "2026-11-02 14:00");
  EXPECT_EQ(summaryValue("Last session started"), "2026-12-01 08:00");
  EXPECT_EQ(summaryValue("Flagged: too many fast responses"), "1");

  // Session lengths in minutes, from run_ms (right across the tick wrap).
  std::map<std::string, int> perMinute;
  for (const std::string& ms : participants_.Column("run_ms")) {
    const unsigned long minute = std::stoul(ms) / 60000;
    ++perMinute[std::to_string(minute) + " to " + std::to_string(minute + 1)];
  }
  const Table sessions = HtmlTable(html_, "session-length");
  std::map<std::string, int> shownPerMinute;
  for (size_t r = 0; r < sessions.Rows.size(); ++r) {
    shownPerMinute[sessions.At(r, "Session length (min, from to under)")] = std::stoi(sessions.At(r, "Participants"));
  }
  EXPECT_EQ(shownPerMinute, perMinute);
}

TEST_F(ReportOfAnExport, ErrorRatesAndLatenciesPerBlockAreThoseOfTrialsCsv) {
  for (const char* condition : {"1", "2", "5", "8"}) {
    const Table shown = HtmlTable(html_, std::string("blocks-condition-") + condition);
    ASSERT_EQ(shown.Rows.size(), 16u) << condition;
    for (size_t r = 0; r < shown.Rows.size(); ++r) {
      const std::string position = shown.At(r, "Position");
      uint64_t presented = 0, keyed = 0, errors = 0, slow = 0;
      std::vector<double> latencies;
      std::string block;
      for (size_t t = 0; t < trials_.Rows.size(); ++t) {
        if (trials_.At(t, "condition") != condition || trials_.At(t, "block_order") != position) continue;
        block = trials_.At(t, "block");
        ++presented;
        keyed += trials_.At(t, "first_correct") != "";
        errors += trials_.At(t, "first_correct") == "0";
        const std::string latency = trials_.At(t, "latency_ms");
        if (latency.empty()) continue;
        if (std::stod(latency) > 10000) {
          ++slow;
        } else {
          latencies.push_back(std::stod(latency));
        }
      }
      SCOPED_TRACE("condition " + std::string(condition) + " position " + position);
      EXPECT_EQ(shown.At(r, "Trials"), std::to_string(presented));
      EXPECT_EQ(shown.At(r, "With a key"), std::to_string(keyed));
      EXPECT_EQ(shown.At(r, "Errors"), std::to_string(errors));
      EXPECT_EQ(shown.At(r, "Error rate (%)"), keyed == 0 ? "" : Fixed(100.0 * errors / keyed, 1));
      EXPECT_EQ(shown.At(r, "Over 10 s"), std::to_string(slow));
      if (presented == 0) {
        EXPECT_EQ(shown.At(r, "Median (ms)"), "");
        continue;
      }
      EXPECT_EQ(shown.At(r, "Block").substr(0, block.size() + 1), block + " ");
      std::sort(latencies.begin(), latencies.end());
      EXPECT_EQ(shown.At(r, "Median (ms)"), Fixed(Quantile(latencies, 0.5), 0));
      EXPECT_EQ(shown.At(r, "Q1 (ms)"), Fixed(Quantile(latencies, 0.25), 0));
      EXPECT_EQ(shown.At(r, "P90 (ms)"), Fixed(Quantile(latencies, 0.9), 0));
    }
  }
  // The skipped block adds no trials.
  const Table five = HtmlTable(html_, "blocks-condition-5");
  EXPECT_EQ(five.At(15, "Block"), "18 MusUpl - NorPls");
  EXPECT_EQ(five.At(15, "Trials"), "48");
}

TEST_F(ReportOfAnExport, DScoresAreThoseOfScoresCsv) {
  for (const std::string score : {"combined", "muslims", "norwegians"}) {
    const Table shown = HtmlTable(html_, "d-" + score + "-table");
    ASSERT_EQ(shown.Rows.size(), 8u) << score;
    for (size_t r = 0; r < shown.Rows.size(); ++r) {
      const std::string condition = shown.At(r, "Condition");
      std::vector<double> d;
      int without = 0, fast = 0;
      for (size_t p = 0; p < scores_.Rows.size(); ++p) {
        if (scores_.At(p, "condition") != condition) continue;
        const std::string value = scores_.At(p, score + "_d");
        value.empty() ? ++without : (d.push_back(std::stod(value)), 0);
        fast += scores_.At(p, score + "_fast_flag") == "1";
      }
      SCOPED_TRACE(score + " condition " + condition);
      EXPECT_EQ(shown.At(r, "With D"), std::to_string(d.size()));
      EXPECT_EQ(shown.At(r, "Without D"), std::to_string(without));
      EXPECT_EQ(shown.At(r, "Fast flag"), std::to_string(fast));
      if (d.empty()) {
        EXPECT_EQ(shown.At(r, "Mean"), "\u2014");
        continue;
      }
      std::sort(d.begin(), d.end());
      double sum = 0;
      for (double v : d) sum += v;
      // The page shows three decimals; scores.csv has six.
      EXPECT_NEAR(std::stod(shown.At(r, "Mean")), sum / d.size(), 0.0005 + 1e-9);
      EXPECT_NEAR(std::stod(shown.At(r, "Lowest")), d.front(), 0.0005 + 1e-9);
      EXPECT_NEAR(std::stod(shown.At(r, "Highest")), d.back(), 0.0005 + 1e-9);
      // Quartiles come from 0.001-wide bins.
      EXPECT_NEAR(std::stod(shown.At(r, "Median")), Quantile(d, 0.5), 0.001);
      EXPECT_NEAR(std::stod(shown.At(r, "Q3")), Quantile(d, 0.75), 0.001);
    }
  }
}

TEST_F(ReportOfAnExport, FlaggedParticipantsAreListedWithTheirScoresAndReasons) {
  const Table flagged = HtmlTable(html_, "flagged-table");
  size_t expected = 0;
  for (size_t p = 0; p < scores_.Rows.size(); ++p) {
    bool isFlagged = scores_.At(p, "fast_flag") == "1";
    for (const std::string score : {"combined", "muslims", "norwegians"}) {
      isFlagged = isFlagged || scores_.At(p, score + "_d").empty() || scores_.At(p, score + "_fast_flag") == "1";
    }
    const auto* row = RowWhere(flagged, "Participant", scores_.At(p, "participant"));
    ASSERT_EQ(row != nullptr, isFlagged) << "participant " << scores_.At(p, "participant");
    if (row == nullptr) continue;
    ++expected;
    const size_t r = static_cast<size_t>(row - flagged.Rows.data());
    EXPECT_EQ(flagged.At(r, "Results file"), scores_.At(p, "file"));
    EXPECT_EQ(flagged.At(r, "Condition"), scores_.At(p, "condition"));
    for (const auto& [score, column] : {std::pair{"combined", "Combined D"}, {"muslims", "Muslims D"},
                                        {"norwegians", "Norwegians D"}}) {
      const std::string d = scores_.At(p, std::string(score) + "_d");
      if (d.empty()) {
        EXPECT_EQ(flagged.At(r, column), "\u2014");
        EXPECT_NE(flagged.At(r, "Why").find(scores_.At(p, std::string(score) + "_reason")), std::string::npos);
      } else {
        EXPECT_NEAR(std::stod(flagged.At(r, column)), std::stod(d), 0.0005 + 1e-9) << score;
      }
    }
    if (scores_.At(p, "fast_flag") == "1") {
      EXPECT_EQ(flagged.At(r, "Why").rfind("fast: ", 0), 0u);
    }
  }
  EXPECT_EQ(expected, 2u);  // the fast participant and the one without a combined D
  EXPECT_EQ(flagged.Rows.size(), expected);
}

TEST_F(ReportOfAnExport, MarkupIsStrictAndTakesNothingFromOutside) {
  ExpectNothingFromOutside(html_);
  EXPECT_EQ(html_.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
#ifdef _WIN32
  GTEST_SKIP() << "the strict parse runs in the native build (python3)";
#else
  EXPECT_TRUE(StrictlyWellFormed(dir_ / "report.html"));
  // The parser does fail on broken markup: a cell left open, a bare "&".
  const std::string broken[] = {
      [&] { std::string h = html_; return h.erase(h.find("</td>"), 5); }(),
      [&] { std::string h = html_; return h.insert(h.find("<td>") + 4, "R&D"); }(),
  };
  for (const std::string& page : broken) {
    WriteBytes(dir_ / "broken.html", page);
    EXPECT_FALSE(StrictlyWellFormed(dir_ / "broken.html"));
  }
#endif
}

TEST(Report, WrittenOnlyWhenAskedAndNeverOverAnInput) {
  ScratchFolder dir;
  const RecordBuilder r = WholeRun(3, 1);
  WriteRecords(dir / "results.bin", {&r});
  ASSERT_EQ(RunTool({(dir / "results.bin").string()}).Status, kExitOk);
  EXPECT_FALSE(fs::exists(dir / "report.html"));
  EXPECT_NE(RunTool({"--help"}).Out.find("--report"), std::string::npos);

  WriteRecords(dir / "report.html", {&r});
  const std::string before = ReadBytes(dir / "report.html");
  const RunResult run = RunTool({"--report", (dir / "results.bin").string(), (dir / "report.html").string()});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("report.html is one of the results files"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadBytes(dir / "report.html"), before);
}

// The page belongs to the set: when it cannot be put in place, neither are
// the tables, and the earlier ones stay as they were.
TEST(Report, APageThatCannotBePutInPlaceLeavesTheEarlierSet) {
  ScratchFolder dir;
  const RecordBuilder r = WholeRun(6, 1);
  WriteRecords(dir / "results.bin", {&r});
  WriteBytes(dir / "participants.csv", "earlier participants");
  fs::create_directories(dir / "report.html");  // a folder where the page goes
  const RunResult run = RunTool({"--report", (dir / "results.bin").string()});
  EXPECT_EQ(run.Status, kExitWriteFailed);
  EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadBytes(dir / "participants.csv"), "earlier participants");
  EXPECT_FALSE(fs::exists(dir / "trials.csv"));
  EXPECT_FALSE(fs::exists(dir / "scores.csv"));
  EXPECT_TRUE(fs::is_directory(dir / "report.html"));
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// A crashed session's incomplete-*.bin beside results.bin, and a copy of a
// record: the page counts them as participants.csv does.
TEST(Report, IncompleteSessionsAndCopiesAreCountedAsInTheTables) {
  ScratchFolder dir;
  const RecordBuilder first = WholeRun(2, 1), second = WholeRun(4, 2);
  RecordBuilder cut = WholeRun(4, 3);
  cut.SetWord(L::SaveTick, 0);
  WriteRecords(dir / "results.bin", {&first, &second});
  WriteRecords(dir / "copy.bin", {&first});
  WriteRecords(dir / "incomplete-20261213-101500.bin", {&cut});
  const RunResult run = RunTool({"--report", (dir / "results.bin").string(), (dir / "copy.bin").string(),
                                 (dir / "incomplete-20261213-101500.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const Table participants = ReadTable(dir / "participants.csv");
  EXPECT_EQ(participants.Column("complete"), std::vector<std::string>({"1", "1", "0"}));
  EXPECT_EQ(participants.Column("copies"), std::vector<std::string>({"1", "0", "0"}));

  const std::string html = ReadBytes(dir / "report.html");
  const Table summary = HtmlTable(html, "summary-table");
  auto summaryValue = [&](const char* what) {
    const auto* row = RowWhere(summary, "", what);
    return row == nullptr ? std::string("<missing>") : (*row)[1];
  };
  EXPECT_EQ(summaryValue("Records exported (participants)"), "3");
  EXPECT_EQ(summaryValue("Complete sessions"), "2");
  EXPECT_EQ(summaryValue("Incomplete sessions"), "1");
  EXPECT_EQ(summaryValue("Copies found (identical records left out)"), "1");
  const Table perCondition = HtmlTable(html, "participants-per-condition");
  const auto* four = RowWhere(perCondition, "Condition", "4");
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(perCondition.At(static_cast<size_t>(four - perCondition.Rows.data()), "Incomplete"), "1");
  EXPECT_EQ(perCondition.At(static_cast<size_t>(four - perCondition.Rows.data()), "Complete"), "1");
}

TEST_F(ReportOfAnExport, TimingSectionSaysWhenNoRecordHasALog) {
  const size_t section = html_.find("<section id=\"timing\"><h2>Sessions and timing</h2>");
  ASSERT_NE(section, std::string::npos);
  const std::string body = html_.substr(section, html_.find("</section>", section) - section);
  EXPECT_NE(body.find("<p>No record has a session log"), std::string::npos) << body;
  EXPECT_EQ(body.find("<table"), std::string::npos) << "one sentence, no tables";
}

// Two sessions with logs on one computer (one of them away from the window
// for 0.4 s) and one without.
TEST(Report, TimingSectionFromTheSessionLogs) {
  ScratchFolder dir;
  RecordBuilder runs[3] = {CombinedRun(4, 0, 0), CombinedRun(5, 1, 0), CombinedRun(4, 0, 0)};
  for (uint16_t i = 0; i < 3; ++i) SetRunStart(runs[i], static_cast<uint16_t>(20 + i), 7000 + i);
  WriteRecords(dir / "results.bin", {&runs[0], &runs[1], &runs[2]});
  const std::string away = EventLine(9000000, "focus-lost") + EventLine(9400000, "focus-regained away_us=400000");
  WriteBytes(dir / "session-20261213-090520.log", SessionLogOf(runs[0], 1000, away));
  WriteBytes(dir / "session-20261213-090521.log", SessionLogOf(runs[1], 1000));
  const RunResult run = RunTool({"--report", (dir / "results.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string html = ReadBytes(dir / "report.html");
  EXPECT_NE(html.find("<p>2 of 3 records have a session log."), std::string::npos);

  const Table versions = HtmlTable(html, "timing-versions");
  ASSERT_EQ(versions.Rows.size(), 1u);
  EXPECT_EQ(versions.Rows[0], std::vector<std::string>({"LAB PC 3", "1.4.0", "lab", "2"}));
  const Table refresh = HtmlTable(html, "timing-refresh");
  ASSERT_EQ(refresh.Rows.size(), 1u);
  EXPECT_EQ(refresh.Rows[0], std::vector<std::string>({"75", "2"}));
  // The counter's latencies are the stored ones: every difference is 0.
  const Table diffs = HtmlTable(html, "timing-diffs");
  ASSERT_EQ(diffs.Rows.size(), 1u);
  EXPECT_EQ(diffs.At(0, "Trials"), std::to_string(4 * 4 + 5 * 4));
  EXPECT_EQ(diffs.At(0, "Median (ms)"), "0.00");
  EXPECT_EQ(diffs.At(0, "Largest |difference| (ms)"), "0.000");
  EXPECT_NE(html.find("<title id=\"timing-diff-plot-title\">"), std::string::npos);
  const Table interrupted = HtmlTable(html, "timing-interrupted");
  ASSERT_EQ(interrupted.Rows.size(), 1u);
  EXPECT_EQ(interrupted.At(0, "Participant"), "1");
  EXPECT_EQ(interrupted.At(0, "Session log"), "session-20261213-090520.log");
  EXPECT_EQ(interrupted.At(0, "Focus lost"), "1");
  EXPECT_EQ(interrupted.At(0, "Time away (ms)"), "400.000");
  const Table d = HtmlTable(html, "timing-d");
  ASSERT_EQ(d.Rows.size(), 3u);
  EXPECT_EQ(d.Rows[0], std::vector<std::string>({"combined", "2", "0.0000", "0.0000"}));
  EXPECT_EQ(d.At(1, "Records"), "0");
}

// The page's reliability section shows psychometrics.csv: the statistics
// table, the flow, the correlations and one dot per participant with both
// halves.
TEST_F(ReportOfAnExport, ReliabilitySectionShowsPsychometrics) {
  const Table psychometrics = ReadTable(dir_ / "psychometrics.csv");
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& row : psychometrics.Rows) rows[row[0] + "/" + row[1]] = row;
  const auto cell = [&](const std::string& key) {
    const std::vector<std::string>& row = rows[key];
    if (row.size() < 6 || row[2].empty()) return std::string("\u2014");
    std::string text = Fixed(std::stod(row[2]), 3);
    if (!row[4].empty()) text += " [" + Fixed(std::stod(row[4]), 3) + ", " + Fixed(std::stod(row[5]), 3) + "]";
    return text;
  };
  const char* const columns[] = {"Combined", "Muslims", "Norwegians"};
  const char* const scores[] = {"combined", "muslims", "norwegians"};
  const Table shown = HtmlTable(html_, "reliability-table");
  const struct {
    const char* Label;
    const char* Name;
  } statistics[] = {{"Mean D [95 % CI]", "mean_d"},
                    {"dz (mean / SD)", "dz"},
                    {"Split-half r, odd and even trials [95 % CI]", "split_half_r"},
                    {"Permutation split-half, Spearman\u2013Brown [95 % bootstrap CI]", "permutation_sb"},
                    {"  2.5th percentile of the splits (not a CI)", "permutation_sb_split_p2_5"},
                    {"  97.5th percentile of the splits (not a CI)", "permutation_sb_split_p97_5"}};
  for (const auto& s : statistics) {
    const auto* row = RowWhere(shown, "Statistic", s.Label);
    ASSERT_NE(row, nullptr) << s.Label;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(shown.At(static_cast<size_t>(row - shown.Rows.data()), columns[k]),
                cell(std::string(scores[k]) + "/" + s.Name))
          << s.Label << " " << scores[k];
    }
  }
  // The combined D is missing for one record of condition 5: its flow says so.
  const Table flow = HtmlTable(html_, "flow-table");
  const auto* withD = RowWhere(flow, "Step", "With this D");
  ASSERT_NE(withD, nullptr);
  EXPECT_EQ((*withD)[1], rows["combined/flow_with_d"][3]);
  EXPECT_EQ((*withD)[1], std::to_string(participants_.Rows.size() - 1));
  const Table correlations = HtmlTable(html_, "correlation-table");
  EXPECT_EQ(correlations.Rows.size(), kIndexCount);
  // One dot per analysed participant with both halves.
  for (const char* score : scores) {
    const std::string plot = std::string("id=\"halves-plot-") + score + "-title\"";
    const size_t start = html_.find(plot), end = html_.find("</svg>", start);
    ASSERT_NE(start, std::string::npos) << score;
    size_t dots = 0;
    for (size_t at = html_.find("<circle", start); at < end; at = html_.find("<circle", at + 1)) ++dots;
    EXPECT_EQ(std::to_string(dots), rows[std::string(score) + "/split_half_r"][3]) << score;
  }
  EXPECT_NE(html_.find("<p id=\"methods-paragraph\""), std::string::npos);
}

// The criteria in force are stated, and the analysed records counted as in
// participants.csv.
TEST(Report, StatesTheExclusionCriteriaAndCountsTheAnalysed) {
  ScratchFolder dir;
  const RecordBuilder whole = WholeRun(2, 11);
  const RecordBuilder empty(3);  // no D
  WriteRecords(dir / "results.bin", {&whole, &empty});
  struct Case {
    std::vector<std::string> Options;
    const char* Criteria;
    const char* Analysed;  // the whole run; every fifth first key in it is wrong
  };
  const Case cases[] = {
      // The criteria are per score (each score leaves out the records without its D), with the
      // minimum of trials; the wording changed with them.
      {{}, "Left out of the analysis: runs that did not end; from each score, the records without that D; from "
           "each score, the records in which one of its four blocks kept fewer than 50 % of its trials (a latency "
           "to the correct key of at most 10,000 ms); from the statistics of each "
           "IAT, the records with more than 10 % of the first responses in that IAT under 300 ms (the criterion "
           "applied per IAT). No error-rate limit was applied.",
       "1"},
      {{"--fast-rule", "pooled"}, "Left out of the analysis: runs that did not end; from each score, the records "
           "without that D; from each score, the records in which one of its four blocks kept fewer than 50 % of "
           "its trials (a latency to the correct key of at most 10,000 ms); from "
           "the statistics of every IAT, the records with more than 10 % of the first responses under 300 ms over "
           "the three IATs together (the criterion applied to the IATs pooled). No error-rate limit was applied.",
       "1"},
      {{"--keep-incomplete", "--keep-fast", "--max-error-rate", "7.5", "--error-rule", "pooled"},
       "Left out of the analysis: from each score, the records without that D; from each score, the records in "
       "which one of its four blocks kept fewer than 50 % of its trials (a latency to the correct key of at most "
       "10,000 ms); records with more than 7.5 % errors (first key wrong, "
       "blocks 5 to 20, the three IATs pooled). No fast-response criterion was applied.",
       "0"},
      {{"--max-error-rate", "7.5", "--min-trials", "0"},
       "Left out of the analysis: runs that did not end; from each score, the records without that D; from the "
       "statistics of each IAT, the records with more than 10 % of the first responses in that IAT under 300 ms "
       "(the criterion applied per IAT); from the statistics of each IAT, the records with more than 7.5 % errors "
       "(first key wrong) in the four blocks of that IAT (the limit applied per IAT). No minimum of trials was "
       "applied.",
       "0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Options;
    args.push_back("--report");
    args.push_back((dir / "results.bin").string());
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    const std::string html = ReadBytes(dir / "report.html");
    EXPECT_NE(html.find(std::string("<p class=\"note\" id=\"exclusion-criteria\">") + c.Criteria + "</p>"),
              std::string::npos)
        << c.Criteria;
    const Table participants = ReadTable(dir / "participants.csv");
    const auto analysed = participants.Column("analysed");
    const Table summary = HtmlTable(html, "summary-table");
    const auto* row = RowWhere(summary, "", "Analysed (analysed = 1 in participants.csv)");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)[1], std::to_string(std::count(analysed.begin(), analysed.end(), "1")));
    EXPECT_EQ(analysed, std::vector<std::string>({c.Analysed, "0"}));
  }
}

// The faults a first reading of the page found, each with the fixture that
// shows it: files without exported records, session minutes, the triangles
// against the table, whiskers and block names beside each plot, count
// ticks and blocks never reached.
TEST(ReportFaults, FilesMinutesMarksCaptionsAxesAndDashes) {
  ScratchFolder dir;
  RecordBuilder whole = WholeRun(3, 21), fast = WholeRun(3, 22, true);
  whole.SetWord(L::SaveTick, whole.Record().Word(L::StartTick) + 915600);  // 15.26 min
  fast.SetWord(L::SaveTick, fast.Record().Word(L::StartTick) + 915600);
  // Flagged for its empty Muslim D only: no triangle in the other plots.
  RecordBuilder partial = WholeRun(3, 23);
  for (uint32_t s = 0; s < 48; ++s) {
    partial.SetWord(L::IatBlock(9).Array(L::OnsetTick) + 4 * s, 0);
    partial.SetWord(L::IatBlock(9).Array(L::FirstLatency) + 4 * s, 0);
  }
  RecordBuilder cut(6);  // condition 6 reached no IAT block
  cut.SetWord(L::SaveTick, 0);
  WriteRecords(dir / "results.bin", {&whole, &fast, &partial});
  WriteRecords(dir / "copies.bin", {&whole});
  WriteBytes(dir / "empty.bin", "");
  WriteRecords(dir / "incomplete-20261213-101500.bin", {&cut});
  const RunResult run = RunTool({"--report", (dir / "results.bin").string(), (dir / "copies.bin").string(),
                                 (dir / "empty.bin").string(), (dir / "incomplete-20261213-101500.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string html = ReadBytes(dir / "report.html");

  // Every file given is counted and listed, with 0 where nothing was exported.
  const Table summary = HtmlTable(html, "summary-table");
  const auto* files = RowWhere(summary, "", "Results files");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ((*files)[1], "4");
  const Table listed = HtmlTable(html, "files");
  ASSERT_EQ(listed.Rows.size(), 4u);
  EXPECT_EQ(listed.Column("Records"), std::vector<std::string>({"3", "0", "0", "1"}));
  EXPECT_EQ(ReadTable(dir / "scores.csv").At(2, "muslims_d"), "");

  // Minutes from the milliseconds: 915,600 ms is 15.26 min, shown 15.3.
  EXPECT_NE(html.find("median 15.3 min"), std::string::npos);

  // A triangle for each participant the table counts in its Fast flag column.
  const Table scores = ReadTable(dir / "scores.csv");
  for (const char* score : {"combined", "muslims", "norwegians"}) {
    const std::string plot = std::string("id=\"d-plot-") + score + "-title\"";
    const size_t start = html.find(plot), end = html.find("</svg>", start);
    ASSERT_NE(start, std::string::npos);
    size_t triangles = 0;
    for (size_t at = html.find("<path", start); at < end; at = html.find("<path", at + 1)) ++triangles;
    const Table table = HtmlTable(html, std::string("d-") + score + "-table");
    size_t counted = 0;
    for (const std::string& n : table.Column("Fast flag")) counted += std::stoul(n);
    EXPECT_EQ(triangles, counted) << score;
    const auto flags = scores.Column(std::string(score) + "_fast_flag");
    EXPECT_EQ(counted, static_cast<size_t>(std::count(flags.begin(), flags.end(), "1"))) << score;
    // What the whiskers mean, in the plot's own caption.
    EXPECT_NE(html.find("whiskers from the lowest to the highest D", end), std::string::npos);
    EXPECT_LT(html.find("whiskers from the lowest to the highest D", end), html.find("<table", end)) << score;
  }
  // Block plots: the block's name beside its position, the whiskers in the caption.
  const size_t blocks = html.find("id=\"blocks-plot-3-title\""), blocksEnd = html.find("</figure>", blocks);
  ASSERT_NE(blocks, std::string::npos);
  const std::string blockPlot = html.substr(blocks, blocksEnd - blocks);
  EXPECT_NE(blockPlot.find(">15 NorPls - MusUpl</text>"), std::string::npos);
  EXPECT_NE(blockPlot.find(">9 MusPls - Other</text>"), std::string::npos);
  EXPECT_NE(blockPlot.find("whiskers from the 10th to the 90th percentile"), std::string::npos);
  // Count axes step by whole numbers.
  for (const char* fraction : {">0.5</text>", ">2.5</text>", ">7.5</text>", ">12.5</text>"}) {
    const size_t conditions = html.find("id=\"conditions-plot-title\"");
    EXPECT_EQ(html.substr(conditions, html.find("</svg>", conditions) - conditions).find(fraction),
              std::string::npos)
        << fraction;
  }
  // Condition 6 reached no block: a dash, not an empty cell.
  const Table six = HtmlTable(html, "blocks-condition-6");
  ASSERT_EQ(six.Rows.size(), 16u);
  for (const char* column : {"Error rate (%)", "P10 (ms)", "Median (ms)", "P90 (ms)"}) {
    EXPECT_EQ(six.At(0, column), "\u2014") << column;
  }
}

// ---- Many records ---------------------------------------------------------------

// A record's blocks made directly: latencies spread over 300 to 2,000 ms, every
// 11th first key wrong, now and then one over 10 s.
void SyntheticBlocks(uint32_t condition, uint32_t seed, BlockTrials (&blocks)[L::IatBlockCount]) {
  for (uint32_t b = 1; b <= L::IatBlockCount; ++b) blocks[b - 1] = {b, 0, false, {}};
  for (uint8_t block : IatBlockOrder[condition]) {
    BlockTrials& trials = blocks[block - 1];
    trials.Count = L::IatBlockStimuli(block - 1);
    for (uint32_t i = 0; i < trials.Count; ++i) {
      seed = seed * 1103515245u + 12345u;
      Trial& t = trials.Trials[i];
      t = {};
      t.Position = t.Stimulus = i;
      t.FirstLatency = 300 + (seed >> 8) % 1700 + (block % 2) * 90;
      t.FirstCorrect = i % 11 != 0;
      t.HasLatency = true;
      t.Latency = t.FirstCorrect ? t.FirstLatency : t.FirstLatency + 400;
      if ((seed >> 4) % 997 == 0) t.Latency = 12000;
    }
  }
}

std::string PageOfSyntheticRecords(uint32_t count) {
  ReportBuilder report;
  BlockTrials blocks[L::IatBlockCount];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t condition = i % kConditions + 1;
    SyntheticBlocks(condition, i, blocks);
    ScoreResult scores[kScoreCount];
    for (int s = 0; s < kScoreCount; ++s) {
      ScoreBlocks which{};
      EXPECT_TRUE(BlocksOfScore(static_cast<ScoreKind>(s), condition, which));
      ComputeScore(blocks, which, scores[s]);
    }
    ReportRecord r;
    r.Key = {i + 1, i < 5000 ? "lab1/results.bin" : "lab2/results.bin", i % 5000};
    r.Condition = condition;
    r.Start = {2026, 11, static_cast<uint16_t>(1 + i % 28), 10, 0, 0};
    r.StartTick = 1000;
    r.SaveTick = 1000 + 60000 * (15 + i % 20);
    r.Blocks = blocks;
    r.Scores = scores;
    r.FastFlag = i % 40 == 3;
    r.Complete = i % 100 != 0;
    report.Add(r);
  }
  return PageOf(report);
}

TEST(ReportOfManyRecords, TenThousandRecordsGiveAPageOfBoundedSize) {
  const std::string one = PageOfSyntheticRecords(1);
  const std::string many = PageOfSyntheticRecords(10000);
  // Summaries, not a point per trial or participant: a few hundred KiB at most.
  EXPECT_LT(one.size(), 250u * 1024);
  EXPECT_LT(many.size(), 400u * 1024);
  std::printf("page of 1 record: %llu bytes, of 10,000 records: %llu bytes\n",
              static_cast<unsigned long long>(one.size()), static_cast<unsigned long long>(many.size()));
  const Table flagged = HtmlTable(many, "flagged-table");
  EXPECT_EQ(flagged.Rows.size(), ReportBuilder::kFlaggedListed);
  EXPECT_NE(many.find("The first 100 of 250 flagged participants are listed"), std::string::npos);
  const Table conditions = HtmlTable(many, "participants-per-condition");
  EXPECT_EQ(conditions.At(0, "Participants"), "1250");
  EXPECT_EQ(conditions.At(0, "Incomplete"), "50");  // records 0, 200, 400, ...
  const Table files = HtmlTable(many, "files");
  EXPECT_EQ(files.Rows, (std::vector<std::vector<std::string>>{{"lab1/results.bin", "5000"},
                                                                 {"lab2/results.bin", "5000"}}));
  ExpectNothingFromOutside(many);
#ifndef _WIN32
  for (const std::string* page : {&one, &many}) {
    ScratchFolder dir;
    WriteBytes(dir / "report.html", *page);
    EXPECT_TRUE(StrictlyWellFormed(dir / "report.html"));
  }
#endif
}

TEST(ReportOfManyRecords, FileNamesAreEscaped) {
  ReportBuilder report;
  BlockTrials blocks[L::IatBlockCount];
  SyntheticBlocks(4, 1, blocks);
  ScoreResult scores[kScoreCount] = {};  // no D at all: listed as flagged with its file
  ReportRecord r;
  r.Key = {1, "lab <1> & \"2\"/results.bin", 0};
  r.Condition = 4;
  r.Blocks = blocks;
  r.Scores = scores;
  report.Add(r);
  const std::string page = PageOf(report);
  EXPECT_EQ(page.find("<1>"), std::string::npos);
  EXPECT_NE(page.find("lab &lt;1&gt; &amp; &quot;2&quot;/results.bin"), std::string::npos);
  EXPECT_EQ(HtmlTable(page, "flagged-table").At(0, "Results file"), "lab <1> & \"2\"/results.bin");
#ifndef _WIN32
  ScratchFolder dir;
  WriteBytes(dir / "report.html", page);
  EXPECT_TRUE(StrictlyWellFormed(dir / "report.html"));
#endif
}

}  // namespace
