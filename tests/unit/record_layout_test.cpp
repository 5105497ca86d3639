// The byte layout of the results record, which is the format of results.bin:
// every slot at its offset with its size, the slots back to back from byte 0
// to byte 25682, and unaligned words written little-endian in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "results/record_layout.h"
#include "results/results_record.h"

namespace {

namespace L = RecordLayout;

struct SlotCase {
  const char* Name;
  uint32_t Constant;  // the program's offset
  uint32_t Offset;    // the file format's offset
  uint32_t Size;
};

// The record's slots outside the IAT area, in file order.
const SlotCase Slots[] = {
    {"ConditionNumber", L::ConditionNumber, 0, 4},
    {"StartTick", L::StartTick, 4, 4},
    {"SaveTick", L::SaveTick, 8, 4},
    {"StageRect", L::StageRect, 12, 16},
    {"ClientRect", L::ClientRect, 28, 16},
    {"Reserved1", L::Reserved1, 44, 16},
    {"LocalTime", L::LocalTime, 60, 16},
    {"SystemInfo", L::SystemInfo, 76, 36},
    {"VersionInfo", L::VersionInfo, 112, 148},
    {"Reserved2", L::Reserved2, 260, 4},
    {"chooser time", L::ChooserTime, 264, 4},
    {"introduction answer", L::IntroAnswer, 268, 4},
    {"introduction time", L::IntroTime, 272, 4},
    {"IAT intro answer", L::IatIntroAnswer, 276, 4},
    {"IAT intro time", L::IatIntroTime, 280, 4},
    {"intention intro answer", L::IntentionIntroAnswer, 284, 4},
    {"intention intro time", L::IntentionIntroTime, 288, 4},
    {"Part 1 answer", L::Part1Answer, 25044, 4},
    {"Part 1 time", L::Part1Time, 25048, 4},
    {"Part 2 answer", L::Part2Answer, 25052, 4},
    {"Part 2 time", L::Part2Time, 25056, 4},
    {"concluding answer", L::ConcludingAnswer, 25060, 4},
    {"concluding time", L::ConcludingTime, 25064, 4},
    {"thermo Muslims answer", L::ThermoMuslimsAnswer, 25068, 4},
    {"thermo Muslims time", L::ThermoMuslimsTime, 25072, 4},
    {"thermo Norwegians answer", L::ThermoNorwegiansAnswer, 25076, 4},
    {"thermo Norwegians time", L::ThermoNorwegiansTime, 25080, 4},
    {"differential Muslims answers", L::DiffMuslimsAnswers, 25084, 20},
    {"differential Muslims times", L::DiffMuslimsTimes, 25104, 20},
    {"differential Norwegians answers", L::DiffNorwegiansAnswers, 25124, 20},
    {"differential Norwegians times", L::DiffNorwegiansTimes, 25144, 20},
    {"prejudice Muslims answers", L::PrejMuslimsAnswers, 25164, 12},
    {"prejudice Muslims times", L::PrejMuslimsTimes, 25176, 12},
    {"prejudice Norwegians answers", L::PrejNorwegiansAnswers, 25188, 12},
    {"prejudice Norwegians times", L::PrejNorwegiansTimes, 25200, 12},
    {"thermo relative answers", L::ThermoRelativeAnswers, 25212, 8},
    {"thermo relative times", L::ThermoRelativeTimes, 25220, 8},
    {"differential relative answers", L::DiffRelativeAnswers, 25228, 40},
    {"differential relative times", L::DiffRelativeTimes, 25268, 40},
    {"prejudice relative answers", L::PrejRelativeAnswers, 25308, 12},
    {"prejudice relative times", L::PrejRelativeTimes, 25320, 12},
    {"gender answer", L::GenderAnswer, 25332, 4},
    {"gender time", L::GenderTime, 25336, 4},
    {"age text", L::AgeText, 25340, 129},
    {"age time", L::AgeTime, 25469, 4},
    {"Norwegian answer", L::NorwegianAnswer, 25473, 4},
    {"Norwegian time", L::NorwegianTime, 25477, 4},
    {"Muslim answer", L::MuslimAnswer, 25481, 4},
    {"Muslim time", L::MuslimTime, 25485, 4},
    {"job text", L::JobText, 25489, 129},
    {"job time", L::JobTime, 25618, 4},
    {"English answers", L::EnglishAnswers, 25622, 4},
    {"English times", L::EnglishTimes, 25626, 4},
    {"campaign answer", L::CampaignAnswer, 25630, 4},
    {"campaign time", L::CampaignTime, 25634, 4},
    {"weekdays answers", L::WeekdaysAnswers, 25638, 32},
    {"weekdays time", L::WeekdaysTime, 25670, 4},
    {"goodbye answer", L::GoodbyeAnswer, 25674, 4},
    {"goodbye time", L::GoodbyeTime, 25678, 4},
};

// Members of the three system structures in the run header.
const SlotCase Members[] = {
    {"wYear", L::Time::Year, 60, 2},
    {"wMonth", L::Time::Month, 62, 2},
    {"wDayOfWeek", L::Time::DayOfWeek, 64, 2},
    {"wDay", L::Time::Day, 66, 2},
    {"wHour", L::Time::Hour, 68, 2},
    {"wMinute", L::Time::Minute, 70, 2},
    {"wSecond", L::Time::Second, 72, 2},
    {"wMilliseconds", L::Time::Milliseconds, 74, 2},
    {"wProcessorArchitecture", L::System::ProcessorArchitecture, 76, 2},
    {"wReserved", L::System::Reserved, 78, 2},
    {"dwPageSize", L::System::PageSize, 80, 4},
    {"lpMinimumApplicationAddress", L::System::MinimumApplicationAddress, 84, 4},
    {"lpMaximumApplicationAddress", L::System::MaximumApplicationAddress, 88, 4},
    {"dwActiveProcessorMask", L::System::ActiveProcessorMask, 92, 4},
    {"dwNumberOfProcessors", L::System::NumberOfProcessors, 96, 4},
    {"dwProcessorType", L::System::ProcessorType, 100, 4},
    {"dwAllocationGranularity", L::System::AllocationGranularity, 104, 4},
    {"wProcessorLevel", L::System::ProcessorLevel, 108, 2},
    {"wProcessorRevision", L::System::ProcessorRevision, 110, 2},
    {"dwOSVersionInfoSize", L::Version::Size, 112, 4},
    {"dwMajorVersion", L::Version::MajorVersion, 116, 4},
    {"dwMinorVersion", L::Version::MinorVersion, 120, 4},
    {"dwBuildNumber", L::Version::BuildNumber, 124, 4},
    {"dwPlatformId", L::Version::PlatformId, 128, 4},
    {"szCSDVersion", L::Version::CSDVersion, 132, 128},
};

// The twenty IAT blocks: start offset and number of stimuli, in file order.
struct BlockPlace {
  uint32_t Start;
  uint32_t Stimuli;
};
const BlockPlace IatPlaces[20] = {
    {292, 24},   {992, 24},   {1692, 24},  {2392, 24},  {3092, 48},  {4464, 48},  {5836, 48},
    {7208, 48},  {8580, 48},  {9952, 48},  {11324, 48}, {12696, 48}, {14068, 48}, {15440, 48},
    {16812, 48}, {18184, 48}, {19556, 48}, {20928, 48}, {22300, 48}, {23672, 48},
};

const L::IatArray ArrayOrder[7] = {L::FirstKey,   L::OnsetTick,  L::FirstLatency, L::CorrectionLatency,
                                   L::TrialOrder, L::CorrectKey, L::FirstCorrect};

// Every slot of the file: the table above and the 140 IAT arrays.
std::vector<SlotCase> AllSlots() {
  std::vector<SlotCase> all(std::begin(Slots), std::end(Slots));
  for (uint32_t b = 0; b < 20; ++b) {
    const uint32_t bytes = 4 * (IatPlaces[b].Stimuli + 1);
    for (uint32_t j = 0; j < 7; ++j)
      all.push_back({"IAT array", L::IatBlock(b).Array(ArrayOrder[j]), IatPlaces[b].Start + bytes * j, bytes});
  }
  std::sort(all.begin(), all.end(), [](const SlotCase& a, const SlotCase& b) { return a.Offset < b.Offset; });
  return all;
}

TEST(RecordLayout, EverySlotIsAtItsOffset) {
  for (const SlotCase& slot : Slots) EXPECT_EQ(slot.Constant, slot.Offset) << slot.Name;
  for (const SlotCase& member : Members) EXPECT_EQ(member.Constant, member.Offset) << member.Name;
}

TEST(RecordLayout, IatBlocksHaveTheirPlacesAndSizes) {
  for (uint32_t b = 0; b < 20; ++b) {
    const L::IatBlockPlace place = L::IatBlock(b);
    EXPECT_EQ(place.Start, IatPlaces[b].Start) << "block " << b + 1;
    EXPECT_EQ(place.Stimuli, IatPlaces[b].Stimuli) << "block " << b + 1;
    EXPECT_EQ(place.Bytes(), IatPlaces[b].Stimuli == 24 ? 700u : 1372u) << "block " << b + 1;
    for (uint32_t j = 0; j < 7; ++j)
      EXPECT_EQ(place.Array(ArrayOrder[j]), IatPlaces[b].Start + 4 * (IatPlaces[b].Stimuli + 1) * j)
          << "block " << b + 1 << ", array " << j;
  }
  EXPECT_EQ(L::IatBlock(8).Array(L::TrialOrder), 9364u);
  EXPECT_EQ(L::IatBlock(8).Array(L::FirstCorrect), 9756u);
}

TEST(RecordLayout, SlotsFollowOneAnotherWithoutGapsOrPadding) {
  uint32_t end = 0;
  for (const SlotCase& slot : AllSlots()) {
    EXPECT_EQ(slot.Offset, end) << slot.Name << " does not start where the slot before it ends";
    EXPECT_EQ(slot.Constant, slot.Offset) << slot.Name;
    end = slot.Offset + slot.Size;
  }
  EXPECT_EQ(end, 25682u);
  EXPECT_EQ(L::RecordSize, 25682u);
  EXPECT_EQ(sizeof(ResultsRecord), 25682u);
  // The structure members fill their structures.
  EXPECT_EQ(L::Time::Milliseconds + 2, L::SystemInfo);
  EXPECT_EQ(L::System::ProcessorRevision + 2, L::VersionInfo);
  EXPECT_EQ(L::Version::CSDVersion + L::Version::CSDVersionSize, L::Reserved2);
}

TEST(RecordLayout, WordsAreWrittenLittleEndianInPlaceAtAnyOffset) {
  static ResultsRecord record;
  for (const SlotCase& slot : AllSlots()) {
    if (slot.Size < 4) continue;
    std::memset(record.Bytes, 0, sizeof record.Bytes);
    const uint32_t last = slot.Offset + slot.Size - 4;  // the slot's last word
    record.SetWord(last, 0x04030201);
    for (uint32_t i = 0; i < sizeof record.Bytes; ++i) {
      const unsigned char want = i >= last && i < last + 4 ? static_cast<unsigned char>(i - last + 1) : 0;
      ASSERT_EQ(record.Bytes[i], want) << slot.Name << ", byte " << i;
    }
    EXPECT_EQ(record.Word(last), 0x04030201u) << slot.Name;
  }
}

TEST(RecordLayout, ArrayElementsAndWrappingSums) {
  static ResultsRecord record;
  std::memset(record.Bytes, 0, sizeof record.Bytes);
  const ResultSlot times{L::AgeTime};  // unaligned
  record.SetElement({L::DiffRelativeTimes}, 9, 77);
  EXPECT_EQ(record.Word(L::DiffRelativeTimes + 36), 77u);
  EXPECT_EQ(record.Word(L::PrejRelativeAnswers), 0u) << "the element after the array is untouched";
  // A response time taken across the wrap of the tick counter.
  record.AddElement(times, 0, 0u - 0xFFFFFFF0u);
  record.AddElement(times, 0, 0x10u);
  EXPECT_EQ(record.Word(L::AgeTime), 0x20u);
  EXPECT_EQ(record.Element(times, 0), 0x20u);
}

}  // namespace
