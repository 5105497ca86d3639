// The explicit and behavioural indices of participants.csv, worked out by
// hand from a table of answers that includes unanswered (0), skipped (999)
// and never reached screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/export.h"
#include "results/record_layout.h"
#include "support.h"

namespace L = RecordLayout;

namespace {

// The answers of the rating and campaign screens; a screen with an empty
// list was never shown (its time slots stay 0).
struct Answers {
  std::vector<uint32_t> ThermoMuslims, ThermoNorwegians, SemdiffMuslims, SemdiffNorwegians, SemdiffRelative,
      PrejudiceMuslims, PrejudiceNorwegians, PrejudiceRelative, Campaign, Weekdays,  // weekdays: word 0, then 7 boxes
      ThermoRelative;  // cold, warm
};

void Answer(RecordBuilder& r, uint32_t answers, uint32_t times, bool oneTimePerScreen,
            const std::vector<uint32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    r.SetWord(answers + 4 * static_cast<uint32_t>(i), values[i]);
    if (!oneTimePerScreen || i == 0) r.SetWord(times + (oneTimePerScreen ? 0 : 4 * static_cast<uint32_t>(i)), 1500);
  }
}

RecordBuilder WithAnswers(const Answers& a) {
  RecordBuilder r(1);
  Answer(r, L::ThermoMuslimsAnswer, L::ThermoMuslimsTime, true, a.ThermoMuslims);
  Answer(r, L::ThermoNorwegiansAnswer, L::ThermoNorwegiansTime, true, a.ThermoNorwegians);
  Answer(r, L::DiffMuslimsAnswers, L::DiffMuslimsTimes, false, a.SemdiffMuslims);
  Answer(r, L::DiffNorwegiansAnswers, L::DiffNorwegiansTimes, false, a.SemdiffNorwegians);
  Answer(r, L::DiffRelativeAnswers, L::DiffRelativeTimes, false, a.SemdiffRelative);
  Answer(r, L::PrejMuslimsAnswers, L::PrejMuslimsTimes, false, a.PrejudiceMuslims);
  Answer(r, L::PrejNorwegiansAnswers, L::PrejNorwegiansTimes, false, a.PrejudiceNorwegians);
  Answer(r, L::PrejRelativeAnswers, L::PrejRelativeTimes, false, a.PrejudiceRelative);
  Answer(r, L::CampaignAnswer, L::CampaignTime, true, a.Campaign);
  Answer(r, L::WeekdaysAnswers, L::WeekdaysTime, true, a.Weekdays);
  Answer(r, L::ThermoRelativeAnswers, L::ThermoRelativeTimes, false, a.ThermoRelative);
  return r;
}

const char* const kIndexColumns[] = {"thermo_muslims_degrees",
                                     "thermo_norwegians_degrees",
                                     "thermo_norwegians_minus_muslims_degrees",
                                     "semdiff_muslims_positive_mean",
                                     "semdiff_norwegians_positive_mean",
                                     "semdiff_relative_favours_norwegians_mean",
                                     "acceptance_muslims_mean",
                                     "acceptance_norwegians_mean",
                                     "prejudice_relative_favours_norwegians_mean",
                                     "weekdays_ticked",
                                     "campaign_likelihood",
                                     "thermo_relative_favours_norwegians_mean"};

struct Case {
  const char* Name;
  Answers Given;
  const char* Expected[std::size(kIndexColumns)];
};

const Case kCases[] = {
    // Thermometers: option 3 = 80 degrees, 1 = 99; 99 - 80 = 19.
    // Group pairs reversed (8 - a): {7,6,5,4,3} -> 5; {1,1,2,7,6} -> 17/5 = 3.4.
    // Relative attributes: beautiful 7, good 6, pleasant 5, honest 4, nice 7
    // as given; ugly 8-1, bad 8-2, unpleasant 8-3, dishonest 8-4, awful 8-2:
    // (29 + 28) / 10 = 5.7. Prejudice: 15/3, 5/3, 16/3. Four boxes ticked;
    // campaign "very likely" (1) is 5 - 1 = 4. Relative thermometer: cold
    // towards Muslims (2, reversed 12 - 2 = 10), warm towards Norwegians (9):
    // 9.5, towards Norwegians.
    {"all answered",
     {{3}, {1}, {1, 2, 3, 4, 5}, {7, 7, 6, 1, 2}, {7, 1, 6, 2, 5, 3, 4, 4, 7, 2}, {7, 6, 2}, {1, 2, 2}, {4, 5, 7},
      {1}, {0, 1, 0, 1, 1, 0, 0, 1}, {2, 9}},
     {"80", "99", "19", "5.000000", "3.400000", "5.700000", "5.000000", "1.666667", "5.333333", "4", "4",
      "9.500000"}},
    // 00 degrees for Muslims, 50 for Norwegians: +50. One item skipped or
    // unanswered empties its index; a skipped weekdays screen is empty even
    // with boxes ticked; "very unlikely" (4) is 1. Relative thermometer:
    // cold towards Norwegians (11 -> 1), warm towards Muslims (1): 1.
    {"skipped and unanswered items",
     {{11}, {6}, {1, 999, 3, 4, 5}, {4, 4, 4, 4, 4}, {7, 1, 6, 2, 0, 3, 4, 4, 7, 2}, {999}, {7, 7, 7}, {1, 1, 0},
      {4}, {999, 1, 1, 0, 0, 0, 0, 0}, {11, 1}},
     {"0", "50", "50", "", "4.000000", "", "", "7.000000", "", "", "1", "1.000000"}},
    // Norwegians warmer than Muslims is positive, colder negative: 10 - 90.
    // A shown weekdays screen with no box ticked is 0, not empty; a skipped
    // campaign question and an unanswered thermometer are empty.
    {"no box ticked, negative difference",
     {{2}, {10}, {}, {}, {}, {}, {}, {}, {999}, {0, 0, 0, 0, 0, 0, 0, 0}, {6, 999}},
     {"90", "10", "-80", "", "", "", "", "", "", "0", "", ""}},
    {"thermometer unanswered",
     {{0}, {1}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
     {"", "99", "", "", "", "", "", "", "", "", "", ""}},
};

TEST(Indices, EachIndexFromATableOfAnswers) {
  ScratchFolder dir;
  std::vector<RecordBuilder> records;
  for (const Case& c : kCases) records.push_back(WithAnswers(c.Given));
  ASSERT_TRUE(Exported(dir / "results.bin", records));
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), std::size(kCases));
  for (size_t r = 0; r < std::size(kCases); ++r) {
    for (size_t i = 0; i < std::size(kIndexColumns); ++i) {
      EXPECT_EQ(p.At(r, kIndexColumns[i]), kCases[r].Expected[i]) << kCases[r].Name << ": " << kIndexColumns[i];
    }
  }
}

// A run that stopped before the questionnaire: every index is empty, the
// weekday count too, though its unticked boxes would count 0.
TEST(Indices, NeverReachedScreensGiveEmptyIndices) {
  ScratchFolder dir;
  RecordBuilder cut(3);
  cut.SetWord(L::SaveTick, 0);
  cut.SetWord(L::ChooserTime, 2100);
  ASSERT_TRUE(Exported(dir / "incomplete-20261213-101500.bin", {&cut}));
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 1u);
  for (const char* column : kIndexColumns) EXPECT_EQ(p.At(0, column), "") << column;
  // The indices follow the columns that were there before them.
  const auto fastFlag = std::find(p.Header.begin(), p.Header.end(), "fast_flag");
  ASSERT_GE(p.Header.end() - fastFlag, static_cast<std::ptrdiff_t>(std::size(kIndexColumns)) + 1);
  for (size_t i = 0; i < std::size(kIndexColumns); ++i) EXPECT_EQ(fastFlag[1 + i], kIndexColumns[i]);
}

}  // namespace
