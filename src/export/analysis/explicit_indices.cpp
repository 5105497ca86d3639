#include "export/analysis/explicit_indices.h"

#include <array>

namespace L = RecordLayout;

namespace {

constexpr uint32_t kSkipped = 999;
constexpr uint32_t kThermoPoints = 11;  // 1 = 99 degrees, 2 = 90, ..., 11 = 0
constexpr uint32_t kScalePoints = 7;
constexpr uint32_t kCampaignPoints = 4;  // 1 = very likely ... 4 = very unlikely

// The items of a series: answers and times are arrays of words (a screen
// with one time slot for all its items has a time step of 0). Item k enters
// reversed when bit k of `reversed` is set.
template <size_t N>
constexpr std::array<IndexItem, N> Series(uint32_t answers, uint32_t times, uint32_t reversed, uint32_t timeStep = 4) {
  std::array<IndexItem, N> items{};
  for (uint32_t k = 0; k < N; ++k) items[k] = {answers + 4 * k, times + timeStep * k, ((reversed >> k) & 1) != 0};
  return items;
}

// The group scales' pairs put the positive attribute on the left (1), so
// they are reversed to make a higher value more positive.
constexpr auto SemdiffMuslims = Series<5>(L::DiffMuslimsAnswers, L::DiffMuslimsTimes, 0b11111);
constexpr auto SemdiffNorwegians = Series<5>(L::DiffNorwegiansAnswers, L::DiffNorwegiansTimes, 0b11111);
// 1 = Muslims ... 7 = Norwegians for each attribute. The attributes come in
// pairs, positive then negative (beautiful, ugly, good, bad, ...): a
// positive one counts as it is, a negative one reversed, so that a higher
// mean describes Norwegians more positively.
constexpr auto SemdiffRelative = Series<10>(L::DiffRelativeAnswers, L::DiffRelativeTimes, 0b1010101010);
// Agreement with accepting statements, and 1 = Muslim ... 7 = Norwegian:
// both count as they are.
constexpr auto PrejudiceMuslims = Series<3>(L::PrejMuslimsAnswers, L::PrejMuslimsTimes, 0);
constexpr auto PrejudiceNorwegians = Series<3>(L::PrejNorwegiansAnswers, L::PrejNorwegiansTimes, 0);
constexpr auto PrejudiceRelative = Series<3>(L::PrejRelativeAnswers, L::PrejRelativeTimes, 0);
constexpr auto ThermoMuslims = Series<1>(L::ThermoMuslimsAnswer, L::ThermoMuslimsTime, 0);
constexpr auto ThermoNorwegians = Series<1>(L::ThermoNorwegiansAnswer, L::ThermoNorwegiansTime, 0);
constexpr std::array<IndexItem, 2> ThermoBoth = {ThermoMuslims[0], ThermoNorwegians[0]};
// 1 = Muslims ... 11 = Norwegians for "00 degrees (cold)" and "99 degrees
// (warm)": the warm item counts as it is, the cold one reversed, so that a
// higher mean is warmer towards Norwegians than towards Muslims.
constexpr auto ThermoRelative = Series<2>(L::ThermoRelativeAnswers, L::ThermoRelativeTimes, 0b01);
// Word 0 says how the screen ended; words 1 to 7 are the boxes.
constexpr auto Weekdays = Series<L::WeekdayCount>(L::WeekdaysAnswers + 4, L::WeekdaysTime, 0, 0);
// 1 = very likely ... 4 = very unlikely.
constexpr auto Campaign = Series<1>(L::CampaignAnswer, L::CampaignTime, 1);

template <size_t N>
constexpr ExplicitIndex Index(const char* name, const char* items, IndexRule rule, uint32_t points,
                              const std::array<IndexItem, N>& answers, bool whole) {
  return {name, items, rule, points, answers.data(), static_cast<uint32_t>(N), whole};
}

double Degrees(uint32_t answer) { return answer == 1 ? 99 : 10.0 * (kThermoPoints - answer); }

// The item's answer, oriented; false when it is missing.
bool ItemValue(const ResultsRecord& record, uint32_t points, const IndexItem& item, double& value) {
  if (record.Word(item.Time) == 0) return false;  // never shown
  const uint32_t answer = record.Word(item.Answer);
  if (answer < 1 || answer > points) return false;  // 0 unanswered, 999 skipped
  value = item.Reversed ? points + 1 - answer : answer;
  return true;
}

IndexValue Ticked(const ResultsRecord& record, const ExplicitIndex& index) {
  const uint32_t ended = record.Word(L::WeekdaysAnswers);
  if (record.Word(L::WeekdaysTime) == 0 || ended == kSkipped) return {false, 0};
  double ticked = 0;
  for (uint32_t i = 0; i < index.ItemCount; ++i) {
    const uint32_t box = record.Word(index.Items[i].Answer);
    if (box > 1) return {false, 0};
    ticked += box;
  }
  return {true, ticked};
}

}  // namespace

constexpr ExplicitIndex ExplicitIndices[] = {
    Index("thermo_muslims_degrees", "", IndexRule::Degrees, kThermoPoints, ThermoMuslims, true),
    Index("thermo_norwegians_degrees", "", IndexRule::Degrees, kThermoPoints, ThermoNorwegians, true),
    Index("thermo_norwegians_minus_muslims_degrees", "", IndexRule::Difference, kThermoPoints, ThermoBoth, true),
    Index("semdiff_muslims_positive_mean", "semdiff_muslims", IndexRule::Mean, kScalePoints, SemdiffMuslims, false),
    Index("semdiff_norwegians_positive_mean", "semdiff_norwegians", IndexRule::Mean, kScalePoints, SemdiffNorwegians,
          false),
    Index("semdiff_relative_favours_norwegians_mean", "semdiff_relative", IndexRule::Mean, kScalePoints,
          SemdiffRelative, false),
    Index("acceptance_muslims_mean", "prejudice_muslims", IndexRule::Mean, kScalePoints, PrejudiceMuslims, false),
    Index("acceptance_norwegians_mean", "prejudice_norwegians", IndexRule::Mean, kScalePoints, PrejudiceNorwegians,
          false),
    Index("prejudice_relative_favours_norwegians_mean", "prejudice_relative", IndexRule::Mean, kScalePoints,
          PrejudiceRelative, false),
    Index("weekdays_ticked", "", IndexRule::Ticked, 1, Weekdays, true),
    Index("campaign_likelihood", "", IndexRule::Mean, kCampaignPoints, Campaign, true),
    Index("thermo_relative_favours_norwegians_mean", "thermo_relative", IndexRule::Mean, kThermoPoints,
          ThermoRelative, false),
};
static_assert(std::size(ExplicitIndices) == kIndexCount);

namespace {
constexpr bool ItemsFit() {
  for (const ExplicitIndex& index : ExplicitIndices) {
    if (index.ItemCount > kMaxIndexItems) return false;
  }
  return true;
}
static_assert(ItemsFit(), "an index with more items than ComputeIndex holds");
}  // namespace

bool OrientedItem(const ResultsRecord& record, const ExplicitIndex& index, uint32_t item, double& value) {
  return item < index.ItemCount && ItemValue(record, index.Points, index.Items[item], value);
}

IndexValue ComputeIndex(const ResultsRecord& record, const ExplicitIndex& index) {
  if (index.Rule == IndexRule::Ticked) return Ticked(record, index);
  double values[kMaxIndexItems];
  for (uint32_t i = 0; i < index.ItemCount; ++i) {
    if (!ItemValue(record, index.Points, index.Items[i], values[i])) return {false, 0};
  }
  switch (index.Rule) {
    case IndexRule::Degrees:
      return {true, Degrees(static_cast<uint32_t>(values[0]))};
    case IndexRule::Difference:
      return {true, Degrees(static_cast<uint32_t>(values[1])) - Degrees(static_cast<uint32_t>(values[0]))};
    case IndexRule::Mean:
    case IndexRule::Ticked:
      break;
  }
  double sum = 0;
  for (uint32_t i = 0; i < index.ItemCount; ++i) sum += values[i];
  return {true, sum / index.ItemCount};
}

void ComputeIndices(const ResultsRecord& record, IndexValue (&out)[kIndexCount]) {
  for (size_t i = 0; i < kIndexCount; ++i) out[i] = ComputeIndex(record, ExplicitIndices[i]);
}
