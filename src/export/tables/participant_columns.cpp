#include "export/tables/participant_columns.h"

#include <cstdio>
#include <iterator>

namespace L = RecordLayout;
namespace V = RecordLayout::Version;
namespace S = RecordLayout::System;

// Answers are control ids (0 = Continue or not shown, 999 = skipped); times
// are milliseconds. docs/data-dictionary.md describes every column.
constexpr RecordColumn RecordColumns[] = {
    // Run header.
    {"start_date", FieldKind::Date, L::LocalTime, 0},
    {"start_time", FieldKind::Clock, L::LocalTime, 0},
    {"start_tick", FieldKind::Word, L::StartTick, 0},
    {"save_tick", FieldKind::Word, L::SaveTick, 0},
    {"run_ms", FieldKind::Duration, L::SaveTick, 0},  // SaveTick - StartTick
    {"stage_x", FieldKind::Signed, L::StageRect, 0},
    {"stage_y", FieldKind::Signed, L::StageRect + 4, 0},
    {"stage_width", FieldKind::Signed, L::StageRect + 8, 0},
    {"stage_height", FieldKind::Signed, L::StageRect + 12, 0},
    {"client_left", FieldKind::Signed, L::ClientRect, 0},
    {"client_top", FieldKind::Signed, L::ClientRect + 4, 0},
    {"client_right", FieldKind::Signed, L::ClientRect + 8, 0},
    {"client_bottom", FieldKind::Signed, L::ClientRect + 12, 0},
    {"windows_major", FieldKind::Word, V::MajorVersion, 0},
    {"windows_minor", FieldKind::Word, V::MinorVersion, 0},
    {"windows_build", FieldKind::Word, V::BuildNumber, 0},
    {"windows_platform", FieldKind::Word, V::PlatformId, 0},
    {"windows_service_pack", FieldKind::Text, V::CSDVersion, V::CSDVersionSize},
    {"processor_architecture", FieldKind::Half, S::ProcessorArchitecture, 0},
    {"processors", FieldKind::Word, S::NumberOfProcessors, 0},
    // Screens, in the order of the study.
    {"condition_time_ms", FieldKind::Word, L::ChooserTime, 0},
    {"introduction_answer", FieldKind::Word, L::IntroAnswer, 0},
    {"introduction_time_ms", FieldKind::Word, L::IntroTime, 0},
    {"part1_answer", FieldKind::Word, L::Part1Answer, 0},
    {"part1_time_ms", FieldKind::Word, L::Part1Time, 0},
    {"iat_intro_answer", FieldKind::Word, L::IatIntroAnswer, 0},
    {"iat_intro_time_ms", FieldKind::Word, L::IatIntroTime, 0},
    {"part2_answer", FieldKind::Word, L::Part2Answer, 0},
    {"part2_time_ms", FieldKind::Word, L::Part2Time, 0},
    {"thermo_muslims", FieldKind::Word, L::ThermoMuslimsAnswer, 0},
    {"thermo_muslims_time_ms", FieldKind::Word, L::ThermoMuslimsTime, 0},
    {"thermo_norwegians", FieldKind::Word, L::ThermoNorwegiansAnswer, 0},
    {"thermo_norwegians_time_ms", FieldKind::Word, L::ThermoNorwegiansTime, 0},
    {"semdiff_muslims_beautiful_ugly", FieldKind::Word, L::DiffMuslimsAnswers, 0},
    {"semdiff_muslims_good_bad", FieldKind::Word, L::DiffMuslimsAnswers + 4, 0},
    {"semdiff_muslims_pleasant_unpleasant", FieldKind::Word, L::DiffMuslimsAnswers + 8, 0},
    {"semdiff_muslims_honest_dishonest", FieldKind::Word, L::DiffMuslimsAnswers + 12, 0},
    {"semdiff_muslims_nice_awful", FieldKind::Word, L::DiffMuslimsAnswers + 16, 0},
    {"semdiff_muslims_beautiful_ugly_time_ms", FieldKind::Word, L::DiffMuslimsTimes, 0},
    {"semdiff_muslims_good_bad_time_ms", FieldKind::Word, L::DiffMuslimsTimes + 4, 0},
    {"semdiff_muslims_pleasant_unpleasant_time_ms", FieldKind::Word, L::DiffMuslimsTimes + 8, 0},
    {"semdiff_muslims_honest_dishonest_time_ms", FieldKind::Word, L::DiffMuslimsTimes + 12, 0},
    {"semdiff_muslims_nice_awful_time_ms", FieldKind::Word, L::DiffMuslimsTimes + 16, 0},
    {"semdiff_norwegians_beautiful_ugly", FieldKind::Word, L::DiffNorwegiansAnswers, 0},
    {"semdiff_norwegians_good_bad", FieldKind::Word, L::DiffNorwegiansAnswers + 4, 0},
    {"semdiff_norwegians_pleasant_unpleasant", FieldKind::Word, L::DiffNorwegiansAnswers + 8, 0},
    {"semdiff_norwegians_honest_dishonest", FieldKind::Word, L::DiffNorwegiansAnswers + 12, 0},
    {"semdiff_norwegians_nice_awful", FieldKind::Word, L::DiffNorwegiansAnswers + 16, 0},
    {"semdiff_norwegians_beautiful_ugly_time_ms", FieldKind::Word, L::DiffNorwegiansTimes, 0},
    {"semdiff_norwegians_good_bad_time_ms", FieldKind::Word, L::DiffNorwegiansTimes + 4, 0},
    {"semdiff_norwegians_pleasant_unpleasant_time_ms", FieldKind::Word, L::DiffNorwegiansTimes + 8, 0},
    {"semdiff_norwegians_honest_dishonest_time_ms", FieldKind::Word, L::DiffNorwegiansTimes + 12, 0},
    {"semdiff_norwegians_nice_awful_time_ms", FieldKind::Word, L::DiffNorwegiansTimes + 16, 0},
    {"prejudice_muslims_relationship", FieldKind::Word, L::PrejMuslimsAnswers, 0},
    {"prejudice_muslims_children", FieldKind::Word, L::PrejMuslimsAnswers + 4, 0},
    {"prejudice_muslims_marriage", FieldKind::Word, L::PrejMuslimsAnswers + 8, 0},
    {"prejudice_muslims_relationship_time_ms", FieldKind::Word, L::PrejMuslimsTimes, 0},
    {"prejudice_muslims_children_time_ms", FieldKind::Word, L::PrejMuslimsTimes + 4, 0},
    {"prejudice_muslims_marriage_time_ms", FieldKind::Word, L::PrejMuslimsTimes + 8, 0},
    {"prejudice_norwegians_relationship", FieldKind::Word, L::PrejNorwegiansAnswers, 0},
    {"prejudice_norwegians_children", FieldKind::Word, L::PrejNorwegiansAnswers + 4, 0},
    {"prejudice_norwegians_marriage", FieldKind::Word, L::PrejNorwegiansAnswers + 8, 0},
    {"prejudice_norwegians_relationship_time_ms", FieldKind::Word, L::PrejNorwegiansTimes, 0},
    {"prejudice_norwegians_children_time_ms", FieldKind::Word, L::PrejNorwegiansTimes + 4, 0},
    {"prejudice_norwegians_marriage_time_ms", FieldKind::Word, L::PrejNorwegiansTimes + 8, 0},
    {"thermo_relative_cold", FieldKind::Word, L::ThermoRelativeAnswers, 0},
    {"thermo_relative_warm", FieldKind::Word, L::ThermoRelativeAnswers + 4, 0},
    {"thermo_relative_cold_time_ms", FieldKind::Word, L::ThermoRelativeTimes, 0},
    {"thermo_relative_warm_time_ms", FieldKind::Word, L::ThermoRelativeTimes + 4, 0},
    {"semdiff_relative_beautiful", FieldKind::Word, L::DiffRelativeAnswers, 0},
    {"semdiff_relative_ugly", FieldKind::Word, L::DiffRelativeAnswers + 4, 0},
    {"semdiff_relative_good", FieldKind::Word, L::DiffRelativeAnswers + 8, 0},
    {"semdiff_relative_bad", FieldKind::Word, L::DiffRelativeAnswers + 12, 0},
    {"semdiff_relative_pleasant", FieldKind::Word, L::DiffRelativeAnswers + 16, 0},
    {"semdiff_relative_unpleasant", FieldKind::Word, L::DiffRelativeAnswers + 20, 0},
    {"semdiff_relative_honest", FieldKind::Word, L::DiffRelativeAnswers + 24, 0},
    {"semdiff_relative_dishonest", FieldKind::Word, L::DiffRelativeAnswers + 28, 0},
    {"semdiff_relative_nice", FieldKind::Word, L::DiffRelativeAnswers + 32, 0},
    {"semdiff_relative_awful", FieldKind::Word, L::DiffRelativeAnswers + 36, 0},
    {"semdiff_relative_beautiful_time_ms", FieldKind::Word, L::DiffRelativeTimes, 0},
    {"semdiff_relative_ugly_time_ms", FieldKind::Word, L::DiffRelativeTimes + 4, 0},
    {"semdiff_relative_good_time_ms", FieldKind::Word, L::DiffRelativeTimes + 8, 0},
    {"semdiff_relative_bad_time_ms", FieldKind::Word, L::DiffRelativeTimes + 12, 0},
    {"semdiff_relative_pleasant_time_ms", FieldKind::Word, L::DiffRelativeTimes + 16, 0},
    {"semdiff_relative_unpleasant_time_ms", FieldKind::Word, L::DiffRelativeTimes + 20, 0},
    {"semdiff_relative_honest_time_ms", FieldKind::Word, L::DiffRelativeTimes + 24, 0},
    {"semdiff_relative_dishonest_time_ms", FieldKind::Word, L::DiffRelativeTimes + 28, 0},
    {"semdiff_relative_nice_time_ms", FieldKind::Word, L::DiffRelativeTimes + 32, 0},
    {"semdiff_relative_awful_time_ms", FieldKind::Word, L::DiffRelativeTimes + 36, 0},
    {"prejudice_relative_relationship", FieldKind::Word, L::PrejRelativeAnswers, 0},
    {"prejudice_relative_children", FieldKind::Word, L::PrejRelativeAnswers + 4, 0},
    {"prejudice_relative_marriage", FieldKind::Word, L::PrejRelativeAnswers + 8, 0},
    {"prejudice_relative_relationship_time_ms", FieldKind::Word, L::PrejRelativeTimes, 0},
    {"prejudice_relative_children_time_ms", FieldKind::Word, L::PrejRelativeTimes + 4, 0},
    {"prejudice_relative_marriage_time_ms", FieldKind::Word, L::PrejRelativeTimes + 8, 0},
    {"concluding_answer", FieldKind::Word, L::ConcludingAnswer, 0},
    {"concluding_time_ms", FieldKind::Word, L::ConcludingTime, 0},
    {"gender", FieldKind::Word, L::GenderAnswer, 0},
    {"gender_time_ms", FieldKind::Word, L::GenderTime, 0},
    {"age", FieldKind::Text, L::AgeText, L::TextBufferSize},
    {"age_time_ms", FieldKind::Word, L::AgeTime, 0},
    {"norwegian", FieldKind::Word, L::NorwegianAnswer, 0},
    {"norwegian_time_ms", FieldKind::Word, L::NorwegianTime, 0},
    {"muslim", FieldKind::Word, L::MuslimAnswer, 0},
    {"muslim_time_ms", FieldKind::Word, L::MuslimTime, 0},
    {"job", FieldKind::Text, L::JobText, L::TextBufferSize},
    {"job_time_ms", FieldKind::Word, L::JobTime, 0},
    {"english", FieldKind::Word, L::EnglishAnswers, 0},
    {"english_time_ms", FieldKind::Word, L::EnglishTimes, 0},
    {"intention_intro_answer", FieldKind::Word, L::IntentionIntroAnswer, 0},
    {"intention_intro_time_ms", FieldKind::Word, L::IntentionIntroTime, 0},
    {"campaign", FieldKind::Word, L::CampaignAnswer, 0},
    {"campaign_time_ms", FieldKind::Word, L::CampaignTime, 0},
    {"weekdays_answer", FieldKind::Word, L::WeekdaysAnswers, 0},
    {"weekdays_monday", FieldKind::Word, L::WeekdaysAnswers + 4, 0},
    {"weekdays_tuesday", FieldKind::Word, L::WeekdaysAnswers + 8, 0},
    {"weekdays_wednesday", FieldKind::Word, L::WeekdaysAnswers + 12, 0},
    {"weekdays_thursday", FieldKind::Word, L::WeekdaysAnswers + 16, 0},
    {"weekdays_friday", FieldKind::Word, L::WeekdaysAnswers + 20, 0},
    {"weekdays_saturday", FieldKind::Word, L::WeekdaysAnswers + 24, 0},
    {"weekdays_sunday", FieldKind::Word, L::WeekdaysAnswers + 28, 0},
    {"weekdays_time_ms", FieldKind::Word, L::WeekdaysTime, 0},
    {"goodbye_answer", FieldKind::Word, L::GoodbyeAnswer, 0},
    {"goodbye_time_ms", FieldKind::Word, L::GoodbyeTime, 0},
};
constexpr size_t RecordColumnCount = std::size(RecordColumns);

namespace {

// The slots of one screen: its time slots decide whether it was reached.
struct ScreenSlots {
  uint32_t Times;        // first time slot
  uint32_t TimeCount;    // one per item of a series
  uint32_t Answers;      // first answer byte (0: none)
  uint32_t AnswerBytes;  // answers, a text buffer, the weekday words
};

constexpr ScreenSlots Screens[] = {
    {L::SaveTick, 1, 0, 0},  // the saving step: save_tick, run_ms
    {L::ChooserTime, 1, 0, 0},
    {L::IntroTime, 1, L::IntroAnswer, 4},
    {L::IatIntroTime, 1, L::IatIntroAnswer, 4},
    {L::IntentionIntroTime, 1, L::IntentionIntroAnswer, 4},
    {L::Part1Time, 1, L::Part1Answer, 4},
    {L::Part2Time, 1, L::Part2Answer, 4},
    {L::ConcludingTime, 1, L::ConcludingAnswer, 4},
    {L::ThermoMuslimsTime, 1, L::ThermoMuslimsAnswer, 4},
    {L::ThermoNorwegiansTime, 1, L::ThermoNorwegiansAnswer, 4},
    {L::DiffMuslimsTimes, 5, L::DiffMuslimsAnswers, 20},
    {L::DiffNorwegiansTimes, 5, L::DiffNorwegiansAnswers, 20},
    {L::PrejMuslimsTimes, 3, L::PrejMuslimsAnswers, 12},
    {L::PrejNorwegiansTimes, 3, L::PrejNorwegiansAnswers, 12},
    {L::ThermoRelativeTimes, 2, L::ThermoRelativeAnswers, 8},
    {L::DiffRelativeTimes, 10, L::DiffRelativeAnswers, 40},
    {L::PrejRelativeTimes, 3, L::PrejRelativeAnswers, 12},
    {L::GenderTime, 1, L::GenderAnswer, 4},
    {L::AgeTime, 1, L::AgeText, L::TextBufferSize},
    {L::NorwegianTime, 1, L::NorwegianAnswer, 4},
    {L::MuslimTime, 1, L::MuslimAnswer, 4},
    {L::JobTime, 1, L::JobText, L::TextBufferSize},
    {L::EnglishTimes, 1, L::EnglishAnswers, 4},
    {L::CampaignTime, 1, L::CampaignAnswer, 4},
    {L::WeekdaysTime, 1, L::WeekdaysAnswers, 4 * (L::WeekdayCount + 1)},
    {L::GoodbyeTime, 1, L::GoodbyeAnswer, 4},
};

constexpr bool Holds(uint32_t start, uint32_t bytes, uint32_t offset) {
  return offset >= start && offset < start + bytes;
}

// The screen whose slots hold `offset`; nullptr for the rest of the run
// header, which is written at program start, before any screen.
constexpr const ScreenSlots* ScreenOf(uint32_t offset) {
  for (const ScreenSlots& screen : Screens) {
    if (Holds(screen.Times, 4 * screen.TimeCount, offset) ||
        (screen.AnswerBytes > 0 && Holds(screen.Answers, screen.AnswerBytes, offset))) {
      return &screen;
    }
  }
  return nullptr;
}

// A column past the run header without its screen in Screens would be
// taken as reached, and a run that never got there would export 0 instead
// of an empty cell.
constexpr bool EveryScreenColumnHasItsScreen() {
  for (const RecordColumn& column : RecordColumns) {
    if (column.Offset >= L::Reserved2 && ScreenOf(column.Offset) == nullptr) return false;
  }
  return true;
}
static_assert(EveryScreenColumnHasItsScreen(), "a column of a screen that is missing from Screens");

}  // namespace

bool ColumnReached(const ResultsRecord& record, const RecordColumn& column) {
  const ScreenSlots* screen = ScreenOf(column.Offset);
  if (screen == nullptr) return true;
  for (uint32_t i = 0; i < screen->TimeCount; ++i) {
    if (record.Word(screen->Times + 4 * i) != 0) return true;
  }
  return false;
}

void WriteRecordColumn(CsvWriter& csv, const ResultsRecord& record, const RecordColumn& column, uint32_t codePage) {
  const uint32_t at = column.Offset;
  char text[32];
  switch (column.Kind) {
    case FieldKind::Word:
      csv.Number(record.Word(at));
      return;
    case FieldKind::Signed:
      csv.Signed(static_cast<int32_t>(record.Word(at)));
      return;
    case FieldKind::Half:
      csv.Number(record.Half(at));
      return;
    case FieldKind::Text:
      csv.TypedText(codePage, record.Text(at), column.Size);
      return;
    case FieldKind::Date:
      std::snprintf(text, sizeof text, "%04u-%02u-%02u", record.Half(L::Time::Year), record.Half(L::Time::Month),
                    record.Half(L::Time::Day));
      csv.Text(text);
      return;
    case FieldKind::Clock:
      std::snprintf(text, sizeof text, "%02u:%02u:%02u", record.Half(L::Time::Hour), record.Half(L::Time::Minute),
                    record.Half(L::Time::Second));
      csv.Text(text);
      return;
    case FieldKind::Duration:
      csv.Number(static_cast<uint32_t>(record.Word(L::SaveTick) - record.Word(L::StartTick)));
      return;
  }
}
