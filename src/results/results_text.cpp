#include "results/results_text.h"

#include "results/record_layout.h"

namespace {

namespace L = RecordLayout;

// The pieces of the lines that are not IAT rows, in the order they are written.
enum class Piece : uint8_t {
  Word,   // one 32-bit value
  Half,   // one 16-bit value
  Row,    // Count 32-bit values and a line break
  Text,   // a text line from a buffer of Count bytes
  Break,  // the end of a line of Word and Half pieces
};

struct TextPiece {
  Piece Kind;
  uint32_t Offset;
  uint8_t Width;
  uint8_t Count;
};

constexpr TextPiece Word(uint32_t offset, uint8_t width) { return {Piece::Word, offset, width, 1}; }
constexpr TextPiece Half(uint32_t offset, uint8_t width) { return {Piece::Half, offset, width, 1}; }
constexpr TextPiece Row(uint32_t offset, uint8_t width, uint8_t count) { return {Piece::Row, offset, width, count}; }
constexpr TextPiece Text(uint32_t offset, uint8_t size) { return {Piece::Text, offset, 0, size}; }
constexpr TextPiece Break() { return {Piece::Break, 0, 0, 0}; }

constexpr uint8_t kTime = 11;
constexpr uint8_t kTextSize = L::TextBufferSize;
constexpr uint8_t kVersionTextSize = L::Version::CSDVersionSize;

// Lines 1 to 28.
constexpr TextPiece HeadLines[] = {
    Word(L::ConditionNumber, 3), Break(),
    Half(L::Time::Year, 4), Half(L::Time::Month, 3), Half(L::Time::Day, 3), Half(L::Time::Hour, 3),
    Half(L::Time::Minute, 3), Half(L::Time::Second, 3), Half(L::Time::Milliseconds, 4),
    Half(L::Time::DayOfWeek, 2), Break(),
    Word(L::StartTick, kTime), Word(L::SaveTick, kTime), Break(),
    Word(L::Reserved1, kTime), Word(L::Reserved1 + 4, kTime), Word(L::Reserved1 + 8, kTime),
    Word(L::Reserved1 + 12, kTime), Break(),
    Row(L::StageRect, kTime, 4),
    Row(L::ClientRect, kTime, 4),
    Half(L::System::ProcessorArchitecture, 5), Half(L::System::Reserved, 5), Word(L::System::PageSize, kTime),
    Word(L::System::MinimumApplicationAddress, kTime), Word(L::System::MaximumApplicationAddress, kTime),
    Word(L::System::ActiveProcessorMask, kTime), Word(L::System::NumberOfProcessors, kTime),
    Word(L::System::ProcessorType, kTime), Word(L::System::AllocationGranularity, kTime),
    Half(L::System::ProcessorLevel, 5), Half(L::System::ProcessorRevision, 5), Break(),
    Word(L::Version::MajorVersion, kTime), Word(L::Version::MinorVersion, kTime),
    Word(L::Version::BuildNumber, kTime), Word(L::Version::PlatformId, kTime), Break(),
    Text(L::Version::CSDVersion, kVersionTextSize),
    Word(L::ChooserTime, kTime), Break(),
    Word(L::IntroAnswer, 1), Word(L::IntroTime, kTime), Break(),
    Word(L::Part1Time, kTime), Word(L::Part2Time, kTime), Word(L::ConcludingTime, kTime), Break(),
    Word(L::ThermoMuslimsAnswer, 2), Word(L::ThermoMuslimsTime, kTime),
    Word(L::ThermoNorwegiansAnswer, 2), Word(L::ThermoNorwegiansTime, kTime), Break(),
    Row(L::DiffMuslimsAnswers, 1, 5), Row(L::DiffMuslimsTimes, kTime, 5),
    Row(L::DiffNorwegiansAnswers, 1, 5), Row(L::DiffNorwegiansTimes, kTime, 5),
    Row(L::PrejMuslimsAnswers, 1, 3), Row(L::PrejMuslimsTimes, kTime, 3),
    Row(L::PrejNorwegiansAnswers, 1, 3), Row(L::PrejNorwegiansTimes, kTime, 3),
    Row(L::ThermoRelativeAnswers, 2, 2), Row(L::ThermoRelativeTimes, kTime, 2),
    Row(L::DiffRelativeAnswers, 1, 10), Row(L::DiffRelativeTimes, kTime, 10),
    Row(L::PrejRelativeAnswers, 1, 3), Row(L::PrejRelativeTimes, kTime, 3),
    Word(L::IatIntroAnswer, 1), Word(L::IatIntroTime, kTime), Break(),
};

// The six lines of every IAT block: which array, in which width.
struct IatLine {
  L::IatArray Array;
  uint8_t Width;
};
constexpr IatLine IatLines[] = {
    {L::FirstCorrect, 1}, {L::FirstKey, 1},        {L::CorrectKey, 1},
    {L::TrialOrder, 3},   {L::FirstLatency, kTime}, {L::CorrectionLatency, kTime},
};

// Lines 149 to 162.
constexpr TextPiece TailLines[] = {
    Word(L::GenderAnswer, 1), Word(L::GenderTime, kTime), Break(),
    Text(L::AgeText, kTextSize),
    Word(L::AgeTime, kTime), Break(),
    Word(L::NorwegianAnswer, 1), Word(L::NorwegianTime, kTime), Break(),
    Word(L::MuslimAnswer, 1), Word(L::MuslimTime, kTime), Break(),
    Text(L::JobText, kTextSize),
    Word(L::JobTime, kTime), Break(),
    Row(L::EnglishAnswers, 1, 1), Row(L::EnglishTimes, kTime, 1),
    Word(L::IntentionIntroAnswer, 1), Word(L::IntentionIntroTime, kTime), Break(),
    Word(L::CampaignAnswer, 1), Word(L::CampaignTime, kTime), Break(),
    Row(L::WeekdaysAnswers, 1, 8),
    Word(L::WeekdaysTime, kTime), Break(),
    Break(),
};

template <size_t N>
void WritePieces(const TextPiece (&pieces)[N], ResultsRecord& record, TextSink& out) {
  for (const TextPiece& piece : pieces) {
    switch (piece.Kind) {
      case Piece::Word: WriteField(out, record.Word(piece.Offset), piece.Width); break;
      case Piece::Half: WriteShortField(out, record.Half(piece.Offset), piece.Width); break;
      case Piece::Row: WriteFieldRow(out, record, piece.Offset, piece.Width, piece.Count); break;
      case Piece::Text: WriteTextLine(out, record.Text(piece.Offset), piece.Count); break;
      case Piece::Break: WriteLineBreak(out); break;
    }
  }
}

}  // namespace

void WriteField(TextSink& out, uint32_t value, uint32_t width) {
  char field[kMaxFieldWidth + kMostNumberWidth];  // any column's padding, or all the digits
  FormatUnsigned(field, value, width);
  // A number wider than its column keeps its leading digits.
  out.Put(field, width);
}

void WriteShortField(TextSink& out, uint16_t value, uint32_t width) { WriteField(out, value, width); }

void WriteFieldRow(TextSink& out, const ResultsRecord& record, uint32_t offset, uint32_t width, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) WriteField(out, record.Word(offset + 4 * i), width);
  WriteLineBreak(out);
}

void WriteTextLine(TextSink& out, char* text, uint32_t bufferSize) {
  uint32_t length = 0;
  for (; length < bufferSize && text[length] != '\0'; ++length) {
    if (text[length] == '\r' || text[length] == '\n') text[length] = '|';
  }
  if (length > 0) out.Put(text, length);
  WriteLineBreak(out);
}

void WriteLineBreak(TextSink& out) { out.Put("\r\n", 2); }

void WriteTextRecord(ResultsRecord& record, TextSink& out) {
  WritePieces(HeadLines, record, out);
  for (uint32_t block = 0; block < L::IatBlockCount; ++block) {
    const L::IatBlockPlace place = L::IatBlock(block);
    for (const IatLine& line : IatLines) WriteFieldRow(out, record, place.Array(line.Array), line.Width, place.Stimuli);
  }
  WritePieces(TailLines, record, out);
}
