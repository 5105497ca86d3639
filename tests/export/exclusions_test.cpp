// Which records are analysed: the default criteria of the scoring
// algorithm, and the options that relax them or add an error-rate limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export.h"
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
  std::vector<Verdict> Run(std::vector<std::string> options) {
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

}  // namespace
