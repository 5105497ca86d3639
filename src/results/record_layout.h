#pragma once
// Byte layout of the results record, which is also the format of results.bin:
// little-endian 32-bit words unless noted, no alignment padding, 25682 bytes.
// Pure data: no Windows headers, so the export tool shares it on Linux.
#include <cstdint>

namespace RecordLayout {

inline constexpr uint32_t RecordSize = 25682;

// Run header.
inline constexpr uint32_t ConditionNumber = 0;
inline constexpr uint32_t StartTick = 4;
inline constexpr uint32_t SaveTick = 8;
inline constexpr uint32_t StageRect = 12;   // x, y, width, height (signed)
inline constexpr uint32_t ClientRect = 28;  // left, top, right, bottom
inline constexpr uint32_t Reserved1 = 44;   // 4 words, always 0
inline constexpr uint32_t LocalTime = 60;   // SYSTEMTIME, 8 x 16-bit
inline constexpr uint32_t SystemInfo = 76;  // SYSTEM_INFO in its 32-bit layout, 36 bytes
inline constexpr uint32_t VersionInfo = 112;  // OSVERSIONINFOA, 148 bytes
inline constexpr uint32_t Reserved2 = 260;

// Members of the three system structures.
namespace Time {
inline constexpr uint32_t Year = 60, Month = 62, DayOfWeek = 64, Day = 66;
inline constexpr uint32_t Hour = 68, Minute = 70, Second = 72, Milliseconds = 74;
}  // namespace Time
namespace System {
inline constexpr uint32_t ProcessorArchitecture = 76, Reserved = 78, PageSize = 80;
inline constexpr uint32_t MinimumApplicationAddress = 84, MaximumApplicationAddress = 88;
inline constexpr uint32_t ActiveProcessorMask = 92, NumberOfProcessors = 96;
inline constexpr uint32_t ProcessorType = 100, AllocationGranularity = 104;
inline constexpr uint32_t ProcessorLevel = 108, ProcessorRevision = 110;
inline constexpr uint32_t Size = 36;
}  // namespace System
namespace Version {
inline constexpr uint32_t Size = 112, MajorVersion = 116, MinorVersion = 120;
inline constexpr uint32_t BuildNumber = 124, PlatformId = 128, CSDVersion = 132;
inline constexpr uint32_t StructSize = 148;
inline constexpr uint32_t CSDVersionSize = 128;
}  // namespace Version

// Screen slots before the IAT area.
inline constexpr uint32_t ChooserTime = 264;
inline constexpr uint32_t IntroAnswer = 268, IntroTime = 272;
inline constexpr uint32_t IatIntroAnswer = 276, IatIntroTime = 280;
inline constexpr uint32_t IntentionIntroAnswer = 284, IntentionIntroTime = 288;

// IAT area: twenty blocks of seven arrays of n + 1 words each.
enum IatArray : uint32_t {
  FirstKey = 0,
  OnsetTick = 1,
  FirstLatency = 2,
  CorrectionLatency = 3,
  TrialOrder = 4,
  CorrectKey = 5,
  FirstCorrect = 6,
};
inline constexpr uint32_t IatArrayCount = 7;
inline constexpr uint32_t IatBlockCount = 20;
inline constexpr uint32_t IatAreaStart = 292;

struct IatBlockPlace {
  uint32_t Start;     // offset of the block's first array
  uint32_t Stimuli;   // n
  constexpr uint32_t Array(IatArray which) const { return Start + 4 * (Stimuli + 1) * which; }
  constexpr uint32_t Bytes() const { return 4 * IatArrayCount * (Stimuli + 1); }
};

// Blocks 1 to 4 have 24 stimuli, blocks 5 to 20 have 48 (index 0 is block 1).
constexpr uint32_t IatBlockStimuli(uint32_t index) { return index < 4 ? 24 : 48; }

constexpr IatBlockPlace IatBlock(uint32_t index) {
  uint32_t start = IatAreaStart;
  for (uint32_t b = 0; b < index; ++b) start += IatBlockPlace{0, IatBlockStimuli(b)}.Bytes();
  return {start, IatBlockStimuli(index)};
}

inline constexpr uint32_t IatAreaEnd = IatBlock(IatBlockCount - 1).Start +
                                       IatBlock(IatBlockCount - 1).Bytes();

// Screen slots after the IAT area.
inline constexpr uint32_t Part1Answer = 25044, Part1Time = 25048;
inline constexpr uint32_t Part2Answer = 25052, Part2Time = 25056;
inline constexpr uint32_t ConcludingAnswer = 25060, ConcludingTime = 25064;
inline constexpr uint32_t ThermoMuslimsAnswer = 25068, ThermoMuslimsTime = 25072;
inline constexpr uint32_t ThermoNorwegiansAnswer = 25076, ThermoNorwegiansTime = 25080;
inline constexpr uint32_t DiffMuslimsAnswers = 25084, DiffMuslimsTimes = 25104;          // 5 each
inline constexpr uint32_t DiffNorwegiansAnswers = 25124, DiffNorwegiansTimes = 25144;    // 5 each
inline constexpr uint32_t PrejMuslimsAnswers = 25164, PrejMuslimsTimes = 25176;          // 3 each
inline constexpr uint32_t PrejNorwegiansAnswers = 25188, PrejNorwegiansTimes = 25200;    // 3 each
inline constexpr uint32_t ThermoRelativeAnswers = 25212, ThermoRelativeTimes = 25220;    // 2 each
inline constexpr uint32_t DiffRelativeAnswers = 25228, DiffRelativeTimes = 25268;        // 10 each
inline constexpr uint32_t PrejRelativeAnswers = 25308, PrejRelativeTimes = 25320;        // 3 each
inline constexpr uint32_t GenderAnswer = 25332, GenderTime = 25336;
inline constexpr uint32_t AgeText = 25340, AgeTime = 25469;
inline constexpr uint32_t NorwegianAnswer = 25473, NorwegianTime = 25477;
inline constexpr uint32_t MuslimAnswer = 25481, MuslimTime = 25485;
inline constexpr uint32_t JobText = 25489, JobTime = 25618;
inline constexpr uint32_t EnglishAnswers = 25622, EnglishTimes = 25626;                  // 1 each
inline constexpr uint32_t CampaignAnswer = 25630, CampaignTime = 25634;
inline constexpr uint32_t WeekdaysAnswers = 25638, WeekdaysTime = 25670;                 // 8 words
inline constexpr uint32_t GoodbyeAnswer = 25674, GoodbyeTime = 25678;

inline constexpr uint32_t TextBufferSize = 129;   // MaxLength 128 + NUL
inline constexpr uint32_t WeekdayCount = 7;

// The offsets above are the file format; each is checked against its neighbour.
static_assert(IatBlock(0).Start == 292 && IatBlock(1).Start == 992 && IatBlock(2).Start == 1692);
static_assert(IatBlock(3).Start == 2392 && IatBlock(4).Start == 3092 && IatBlock(5).Start == 4464);
static_assert(IatBlock(6).Start == 5836 && IatBlock(7).Start == 7208 && IatBlock(8).Start == 8580);
static_assert(IatBlock(9).Start == 9952 && IatBlock(10).Start == 11324 && IatBlock(11).Start == 12696);
static_assert(IatBlock(12).Start == 14068 && IatBlock(13).Start == 15440 && IatBlock(14).Start == 16812);
static_assert(IatBlock(15).Start == 18184 && IatBlock(16).Start == 19556 && IatBlock(17).Start == 20928);
static_assert(IatBlock(18).Start == 22300 && IatBlock(19).Start == 23672);
static_assert(IatBlock(8).Array(TrialOrder) == 9364 && IatBlock(8).Array(FirstCorrect) == 9756);
static_assert(IatAreaEnd == Part1Answer, "the IAT area runs from 292 to 25043");
static_assert(Reserved2 + 4 == ChooserTime && IntentionIntroTime + 4 == IatAreaStart);
static_assert(VersionInfo + Version::StructSize == Reserved2);
static_assert(SystemInfo + System::Size == VersionInfo);
static_assert(DiffMuslimsAnswers + 5 * 4 == DiffMuslimsTimes && DiffMuslimsTimes + 5 * 4 == DiffNorwegiansAnswers);
static_assert(DiffNorwegiansTimes + 5 * 4 == PrejMuslimsAnswers);
static_assert(PrejMuslimsAnswers + 3 * 4 == PrejMuslimsTimes && PrejMuslimsTimes + 3 * 4 == PrejNorwegiansAnswers);
static_assert(PrejNorwegiansTimes + 3 * 4 == ThermoRelativeAnswers);
static_assert(ThermoRelativeAnswers + 2 * 4 == ThermoRelativeTimes && ThermoRelativeTimes + 2 * 4 == DiffRelativeAnswers);
static_assert(DiffRelativeAnswers + 10 * 4 == DiffRelativeTimes && DiffRelativeTimes + 10 * 4 == PrejRelativeAnswers);
static_assert(PrejRelativeAnswers + 3 * 4 == PrejRelativeTimes && PrejRelativeTimes + 3 * 4 == GenderAnswer);
static_assert(GenderTime + 4 == AgeText && AgeText + TextBufferSize == AgeTime && AgeTime == 25469);
static_assert(AgeTime + 4 == NorwegianAnswer && MuslimTime + 4 == JobText);
static_assert(JobText + TextBufferSize == JobTime && JobTime + 4 == EnglishAnswers);
static_assert(EnglishTimes + 4 == CampaignAnswer && CampaignTime + 4 == WeekdaysAnswers);
static_assert(WeekdaysAnswers == 25638 && WeekdaysAnswers + 8 * 4 == WeekdaysTime);
static_assert(WeekdaysTime + 4 == GoodbyeAnswer && GoodbyeTime + 4 == RecordSize);

}  // namespace RecordLayout
