// Which records are analysed: the default criteria of the scoring
// algorithm, and the options that relax them or add an error-rate limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export.h"
#include "export/record/scoring.h"
#include "results/record_layout.h"
#include "support.h"

namespace L = RecordLayout;

namespace {

struct Verdict {
  std::string Analysed, Reason;
};

struct Fixture {
  RecordBuilder Clean = CombinedRun(6, 0, 0);
  RecordBuilder Fast = CombinedRun(6, 0, 4);      // 4 of 24 used trials under 300 ms: 16.7 % > 10 %
  RecordBuilder WithoutD = RecordBuilder(1);   // no trial at all
  RecordBuilder Errors = CombinedRun(6, 3, 0);    // 3 wrong first keys of 24: 12.5 %
  RecordBuilder Cut = CombinedRun(6, 0, 0);       // a run that did not end, with its D
  ScratchFolder Dir;

  Fixture() {
    Cut.SetWord(L::SaveTick, 0);
    WriteRecords(Dir / "results.bin", {&Clean, &Fast, &WithoutD, &Errors});
    WriteRecords(Dir / "incomplete-20261213-101500.bin", {&Cut});
  }
  // The records hold 6 of each block's 48 trials: the minimum of trials
  // (tested on its own below) is switched off for the other criteria.
  std::vector<Verdict> Run(std::vector<std::string> options) {
    options.insert(options.end(), {"--min-trials", "0"});
    options.push_back((Dir / "results.bin").string());
    options.push_back((Dir / "incomplete-20261213-101500.bin").string());
    const RunResult run = RunTool(options);
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    const Table p = ReadTable(Dir / "participants.csv");
    std::vector<Verdict> verdicts;
    for (size_t r = 0; r < p.Rows.size(); ++r) verdicts.push_back({p.At(r, "analysed"), p.At(r, "exclusion_reason")});
    return verdicts;
  }
};

TEST(Exclusions, DefaultCriteriaAndTheOptionsThatChangeThem) {
  struct Case {
    std::vector<std::string> Options;
    std::vector<std::pair<std::string, std::string>> Expected;  // clean, fast, without D, errors, cut
  };
  const Case cases[] = {
      {{},
       {{"1", ""},
        {"0", "more than 10 % fast trials"},
        {"0", "no D"},
        {"1", ""},
        {"0", "run did not end"}}},
      {{"--keep-incomplete", "--keep-fast"},
       {{"1", ""}, {"1", ""}, {"0", "no D"}, {"1", ""}, {"1", ""}}},
      // 12.5 % errors: over a 10 % limit, not over 12.5 %.
      {{"--max-error-rate", "10"},
       {{"1", ""},
        {"0", "more than 10 % fast trials"},
        {"0", "no D"},
        {"0", "error rate 12.5 % over 10 %"},
        {"0", "run did not end"}}},
      {{"--max-error-rate", "12.5", "--keep-incomplete"},
       {{"1", ""}, {"0", "more than 10 % fast trials"}, {"0", "no D"}, {"1", ""}, {"1", ""}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::vector<Verdict> got = f.Run(c.Options);
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t r = 0; r < got.size(); ++r) {
      EXPECT_EQ(got[r].Analysed, c.Expected[r].first) << "record " << r << " with " << c.Options.size() << " options";
      EXPECT_EQ(got[r].Reason, c.Expected[r].second) << "record " << r << " with " << c.Options.size() << " options";
    }
  }
}

TEST(Exclusions, EveryFailedCriterionIsNamed) {
  Fixture f;
  RecordBuilder cutWithoutD(1);
  cutWithoutD.SetWord(L::SaveTick, 0);
  WriteRecords(f.Dir / "incomplete-20261213-101500.bin", {&cutWithoutD});
  const std::vector<Verdict> got = f.Run({});
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].Reason, "run did not end; no D");
}

TEST(Exclusions, BadErrorLimitIsRefused) {
  Fixture f;
  for (const char* limit : {"", "x", "101", "-1", "20%"}) {
    const RunResult run = RunTool({"--max-error-rate", limit, (f.Dir / "results.bin").string()});
    EXPECT_EQ(run.Status, kExitRefused) << limit;
    EXPECT_NE(run.Err.find("--max-error-rate needs a percentage"), std::string::npos) << limit;
  }
  const RunResult missing = RunTool({(f.Dir / "results.bin").string(), "--max-error-rate"});
  EXPECT_EQ(missing.Status, kExitRefused);
}

// ---- The fast-response criterion per IAT and pooled --------------------------

// A run of condition 1 with the four blocks of every score, six right
// answers each (the second pairing 150 ms slower); fast[s] trials of the
// first practice block of score s answered in 250 ms, errors[s] of its
// second practice block begun with the wrong key. 72 used trials in all.
RecordBuilder ThreeIatRun(const uint32_t (&fast)[kScoreCount], const uint32_t (&errors)[kScoreCount] = {0, 0, 0}) {
  RecordBuilder r(1);
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreBlocks which{};
    EXPECT_TRUE(BlocksOfScore(static_cast<ScoreKind>(s), 1, which));
    for (uint32_t block : {which.FirstPractice, which.FirstTest, which.SecondPractice, which.SecondTest}) {
      const bool second = block == which.SecondPractice || block == which.SecondTest;
      for (uint32_t p = 0; p < 6; ++p) {
        r.StartBlock(block);
        const char right = r.RightKey(block, r.StimulusAt(block, p)) == 0 ? 'd' : 'k';
        const bool isFast = block == which.FirstPractice && p < fast[s];
        const uint32_t ms = isFast ? 250 : 600 + 40 * p + (second ? 150 : 0);
        if (block == which.SecondPractice && p < errors[s]) {
          r.Next(block, {{right == 'd' ? 'k' : 'd', 400}, {right, ms + 300}});
        } else {
          r.Next(block, {{right, ms}});
        }
      }
    }
  }
  return r;
}

TEST(Exclusions, FastInOneTwoOrNoIatUnderBothRules) {
  struct Case {
    const char* Name;
    uint32_t Fast[kScoreCount];          // fast trials of each IAT (24 used trials each)
    const char* PerIat[kScoreCount];     // *_analysed by default
    const char* Pooled[kScoreCount];     // with --fast-rule pooled (over 72 trials)
    const char* PerIatRecord;            // participants.csv's analysed, default
    const char* PooledRecord;            // and pooled
  };
  const Case cases[] = {
      {"fast in none", {0, 0, 0}, {"1", "1", "1"}, {"1", "1", "1"}, "1", "1"},
      // 4 of 24 in the combined IAT (16.7 %), 4 of 72 pooled (5.6 %).
      {"fast in one IAT, not overall", {4, 0, 0}, {"0", "1", "1"}, {"1", "1", "1"}, "1", "1"},
      // 6 of 24 in the Muslims IAT (25 %), 6 of 72 pooled (8.3 %).
      {"fast in another IAT", {0, 6, 0}, {"1", "0", "1"}, {"1", "1", "1"}, "1", "1"},
      // 4 + 4 of 72 pooled (11.1 %): the pooled rule drops all three.
      {"fast in two IATs", {4, 0, 4}, {"0", "1", "0"}, {"0", "0", "0"}, "1", "0"},
      // Just 2 of 24 (8.3 %) in each: no IAT and not pooled (6 of 72).
      {"a few fast in every IAT", {2, 2, 2}, {"1", "1", "1"}, {"1", "1", "1"}, "1", "1"},
      {"fast in all three", {3, 3, 3}, {"0", "0", "0"}, {"0", "0", "0"}, "0", "0"},
  };
  ScratchFolder dir;
  std::vector<RecordBuilder> records;
  for (const Case& c : cases) records.push_back(ThreeIatRun(c.Fast));
  std::vector<const RecordBuilder*> pointers;
  for (const RecordBuilder& r : records) pointers.push_back(&r);
  WriteRecords(dir / "results.bin", pointers);
  for (const bool pooled : {false, true}) {
    std::vector<std::string> args = {"--min-trials", "0"};  // 6 of 48 trials per block
    if (pooled) args.insert(args.end(), {"--fast-rule", "pooled"});
    args.push_back((dir / "results.bin").string());
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    const Table scores = ReadTable(dir / "scores.csv");
    const Table participants = ReadTable(dir / "participants.csv");
    ASSERT_EQ(scores.Rows.size(), std::size(cases));
    int analysedPerScore[kScoreCount] = {};
    for (size_t r = 0; r < std::size(cases); ++r) {
      const Case& c = cases[r];
      for (int s = 0; s < kScoreCount; ++s) {
        const std::string name = ScoreNames[s];
        const char* expected = pooled ? c.Pooled[s] : c.PerIat[s];
        ASSERT_NE(scores.At(r, name + "_d"), "") << c.Name << " " << name;
        EXPECT_EQ(scores.At(r, name + "_analysed"), expected) << c.Name << " " << name << " pooled " << pooled;
        EXPECT_EQ(scores.At(r, name + "_exclusion_reason"),
                  std::string(expected) == "1" ? "" : "more than 10 % fast trials")
            << c.Name << " " << name;
        analysedPerScore[s] += std::string(expected) == "1";
      }
      const std::string record = pooled ? c.PooledRecord : c.PerIatRecord;
      EXPECT_EQ(participants.At(r, "analysed"), record) << c.Name << " pooled " << pooled;
      EXPECT_EQ(participants.At(r, "exclusion_reason"), record == "1" ? "" : "more than 10 % fast trials") << c.Name;
    }
    // Each score's statistics rest on its own analysed records.
    const Table statistics = ReadTable(dir / "psychometrics.csv");
    for (int s = 0; s < kScoreCount; ++s) {
      for (size_t r = 0; r < statistics.Rows.size(); ++r) {
        if (statistics.At(r, "score") != ScoreNames[s]) continue;
        const std::string name = statistics.At(r, "statistic");
        if (name == "flow_analysed" || name == "flow_not_flagged" || name == "mean_d") {
          EXPECT_EQ(statistics.At(r, "n"), std::to_string(analysedPerScore[s])) << ScoreNames[s] << " " << name;
        }
      }
    }
  }
}

// A score takes a record only when each of its four blocks kept the minimum
// share of its trials (by default half); the flow counts the rule on its own.
TEST(Exclusions, MinimumOfTrialsPerBlock) {
  struct Case {
    std::vector<std::string> Options;
    const char* Analysed[2];  // the record with 24 of 48 trials per block, and with 23
    const char* Reason;       // combined_exclusion_reason of the second
    const char* EnoughTrials; // psychometrics.csv: combined flow_enough_trials
  };
  const Case cases[] = {
      {{}, {"1", "0"}, "too few trials: block 15 has 23 of 48, under 50 %", "1"},
      {{"--min-trials", "47"}, {"1", "1"}, "", "2"},
      {{"--min-trials", "48"}, {"1", "0"}, "too few trials: block 15 has 23 of 48, under 48 %", "1"},
      {{"--min-trials", "51"}, {"0", "0"}, "too few trials: block 15 has 23 of 48, under 51 %", "0"},
      {{"--min-trials", "0"}, {"1", "1"}, "", "2"},
  };
  ScratchFolder dir;
  const RecordBuilder half = CombinedRun(24, 0, 0), fewer = CombinedRun(23, 0, 0);
  WriteRecords(dir / "results.bin", {&half, &fewer});
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Options;
    args.push_back((dir / "results.bin").string());
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    const Table scores = ReadTable(dir / "scores.csv");
    const Table participants = ReadTable(dir / "participants.csv");
    for (size_t r = 0; r < 2; ++r) {
      EXPECT_EQ(scores.At(r, "combined_analysed"), c.Analysed[r]) << r << " " << c.Options.size();
      EXPECT_EQ(participants.At(r, "analysed"), c.Analysed[r]) << r;
      EXPECT_NE(scores.At(r, "combined_d"), "") << "the rule leaves the D in place";
    }
    EXPECT_EQ(scores.At(1, "combined_exclusion_reason"), c.Reason);
    EXPECT_EQ(participants.At(1, "exclusion_reason"), std::string(c.Reason).empty() ? "" : "too few trials");
    const Table statistics = ReadTable(dir / "psychometrics.csv");
    for (size_t r = 0; r < statistics.Rows.size(); ++r) {
      if (statistics.At(r, "score") != "combined") continue;
      const std::string name = statistics.At(r, "statistic");
      if (name == "flow_with_d") {
        EXPECT_EQ(statistics.At(r, "value"), "2");
      } else if (name == "flow_enough_trials") {
        EXPECT_EQ(statistics.At(r, "value"), c.EnoughTrials);
      }
    }
  }
  for (const char* bad : {"", "x", "101", "-1", "50%", "12.5"}) {
    const RunResult run = RunTool({"--min-trials", bad, (dir / "results.bin").string()});
    EXPECT_EQ(run.Status, kExitRefused) << bad;
    EXPECT_NE(run.Err.find("--min-trials needs a whole percentage"), std::string::npos) << bad;
  }
}

// The error-rate limit counts each IAT's own blocks by default, the three
// together with --error-rule pooled; participants.csv's fast_flag follows
// the fast rule in force.
TEST(Exclusions, ErrorLimitAndFastFlagPerIatOrPooled) {
  ScratchFolder dir;
  // 3 of 24 first keys wrong in the Muslims IAT (12.5 %), 3 of 72 over all (4.2 %);
  // 3 of 24 fast in the Norwegians IAT (12.5 %), 3 of 72 over all.
  const RecordBuilder errors = ThreeIatRun({0, 0, 0}, {0, 3, 0}), fast = ThreeIatRun({0, 0, 3});
  WriteRecords(dir / "results.bin", {&errors, &fast});
  struct Case {
    std::vector<std::string> Options;
    const char* MuslimsAnalysed;  // of the record with errors
    const char* MuslimsReason;
    const char* FastFlag;         // participants.csv of the fast record
  };
  const Case cases[] = {
      {{"--max-error-rate", "10"}, "0", "error rate 12.5 % over 10 % in this IAT", "1"},
      {{"--max-error-rate", "10", "--error-rule", "per-iat"}, "0", "error rate 12.5 % over 10 % in this IAT", "1"},
      {{"--max-error-rate", "10", "--error-rule", "pooled", "--fast-rule", "pooled"}, "1", "", "0"},
      {{"--max-error-rate", "4", "--error-rule", "pooled"}, "0", "error rate 4.2 % over 4 %", "1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"--min-trials", "0", (dir / "results.bin").string()});
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    const Table scores = ReadTable(dir / "scores.csv");
    const Table participants = ReadTable(dir / "participants.csv");
    EXPECT_EQ(scores.At(0, "muslims_analysed"), c.MuslimsAnalysed) << c.Options.size();
    EXPECT_EQ(scores.At(0, "muslims_exclusion_reason"), c.MuslimsReason) << c.Options.size();
    // The other IATs have no error: only a pooled rate reaches them.
    const bool pooledOver = std::string(c.MuslimsReason).find("in this IAT") == std::string::npos &&
                            c.MuslimsReason[0] != '\0';
    EXPECT_EQ(scores.At(0, "combined_analysed"), pooledOver ? "0" : "1") << c.Options.size();
    EXPECT_EQ(participants.At(0, "analysed"), pooledOver ? "0" : "1");
    EXPECT_EQ(participants.At(1, "fast_flag"), c.FastFlag) << c.Options.size();
    EXPECT_EQ(scores.At(1, "fast_flag"), "0") << "scores.csv keeps the pooled flag";
    EXPECT_EQ(scores.At(1, "norwegians_fast_flag"), "1");
  }
  const RunResult bad = RunTool({"--error-rule", "both", (dir / "results.bin").string()});
  EXPECT_EQ(bad.Status, kExitRefused);
  EXPECT_NE(bad.Err.find("--error-rule needs per-iat or pooled"), std::string::npos);
}

TEST(Exclusions, BadFastRuleIsRefused) {
  Fixture f;
  for (const char* rule : {"", "per_iat", "Pooled", "both"}) {
    const RunResult run = RunTool({"--fast-rule", rule, (f.Dir / "results.bin").string()});
    EXPECT_EQ(run.Status, kExitRefused) << rule;
    EXPECT_NE(run.Err.find("--fast-rule needs per-iat or pooled"), std::string::npos) << rule;
  }
  EXPECT_EQ(RunTool({(f.Dir / "results.bin").string(), "--fast-rule"}).Status, kExitRefused);
}

}  // namespace
