// The text record of results.txt, formatted into memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "results/record_layout.h"
#include "results/results_text.h"

namespace {

namespace L = RecordLayout;

// Records every piece a writer hands it, in order, and never refuses one; Pieces lets a test check
// how many separate writes made up the bytes.
class StringSink final : public TextSink {
 public:
  std::string Bytes;
  int Pieces = 0;

 private:
  // Returning true tells the writer the piece was kept, so writing goes on to the next piece.
  bool Take(const char* bytes, uint32_t count) override {
    Bytes.append(bytes, count);
    ++Pieces;
    return true;
  }
};

// Takes pieces until its room runs out, then fails; counts what it is
// offered after that.
class FullSink final : public TextSink {
 public:
  // room is the byte budget; with 1000, as in the failure test, a record that needs 25420 bytes
  // runs out long before its end.
  explicit FullSink(size_t room) : room_(room) {}
  size_t Taken = 0;
  int OfferedAfterFailure = 0;

 private:
  bool Take(const char*, uint32_t count) override {
    // The count comes before the room check, so every offer after the first refusal is counted,
    // even one that would have fit.
    if (failed_) ++OfferedAfterFailure;
    // A piece that does not fit is refused whole and Taken stays as it was, so Taken never exceeds
    // room.
    if (Taken + count > room_) {
      failed_ = true;
      return false;
    }
    Taken += count;
    return true;
  }
  size_t room_;
  bool failed_ = false;
};

// Splits at CR LF; fails the test on a CR or LF anywhere else.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    // Each CR LF pair ends one line; searching from start finds them in order, e.g. "a\r\nb\r\n"
    // gives "a" then "b", with start ending at 6.
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Text after the last CR LF leaves start short of the size: "a\r\nb" stops at 3 of 4 and fails
  // here.
  EXPECT_EQ(start, text.size()) << "the record does not end with a line break";
  // A lone CR or LF left inside a line means a break was written that is not CR LF.
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  return lines;
}

// Pads with spaces up to width, as the record writes numbers, e.g. 7 in width 3 gives "  7";
// callers pass widths at least as wide as the number.
std::string RightAligned(uint32_t value, size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width - digits.size(), ' ') + digits;
}

// One number, the width it is written in and the exact text expected for it.
struct FieldCase {
  uint32_t Value;
  uint32_t Width;
  const char* Expected;
};

TEST(TextFields, PadOnTheLeftAndKeepTheFirstDigits) {
  // A value wider than its width keeps its leading digits (12345 in width 4 gives "1234"), and
  // values are unsigned, so the word holding -80 prints as 4294967216.
  const FieldCase cases[] = {
      {7, 3, "  7"},          {0, 1, "0"},
      {999, 1, "9"},          {999, 2, "99"},
      {999, 3, "999"},        {11, 2, "11"},
      {2024, 4, "2024"},      {12345, 4, "1234"},
      {5, 5, "    5"},        {0, 11, "          0"},
      {0xFFFFFFB0, 11, " 4294967216"},  // -80
      {0xFFFFFFFF, 11, " 4294967295"},
      {1234567890, 11, " 1234567890"},
  };
  for (const FieldCase& c : cases) {
    StringSink out;
    WriteField(out, c.Value, c.Width);
    EXPECT_EQ(out.Bytes, c.Expected) << c.Value << " in width " << c.Width;
    EXPECT_EQ(out.Pieces, 1) << "each field is one write";
  }
}

TEST(TextFields, ShortFieldsAreWidenedWithZeros) {
  // The 16-bit value is widened without sign, so 0x8000 prints as 32768, and 40961 in width 2
  // keeps its first two digits, "40".
  const FieldCase cases[] = {{65535, 5, "65535"}, {0x8000, 5, "32768"}, {40961, 2, "40"}, {9, 5, "    9"}};
  for (const FieldCase& c : cases) {
    StringSink out;
    WriteShortField(out, static_cast<uint16_t>(c.Value), c.Width);
    EXPECT_EQ(out.Bytes, c.Expected) << c.Value << " in width " << c.Width;
  }
}

TEST(TextFields, RowsStandSideBySideAndEndTheLine) {
  ResultsRecord record{};
  const uint32_t values[] = {3, 4, 5, 2, 999};
  for (uint32_t i = 0; i < 5; ++i) record.SetWord(1001 + 4 * i, values[i]);  // unaligned on purpose
  StringSink narrow, wide, one;
  // Width 1 keeps one digit of each field, so 3, 4, 5, 2 and 999 give "34529"; a row has no
  // separators, only its closing CR LF.
  WriteFieldRow(narrow, record, 1001, 1, 5);
  WriteFieldRow(wide, record, 1001, 11, 2);
  // Starting at 1005 reads the second word, 4, so a row can begin at any word.
  WriteFieldRow(one, record, 1005, 2, 1);
  EXPECT_EQ(narrow.Bytes, "34529\r\n");
  EXPECT_EQ(wide.Bytes, "          3          4\r\n");
  EXPECT_EQ(one.Bytes, " 4\r\n");
}

// WriteTextLine turns each CR and each LF into its own bar inside the record's buffer, then writes
// the text up to its NUL followed by CR LF, so "a\r\nb" becomes "a||b".
TEST(TextFields, TextLinesShowLineBreaksAsBarsInTheRecordItself) {
  struct TextCase {
    const char* Typed;
    const char* Line;
  } const cases[] = {
      {"", "\r\n"},
      {"42", "42\r\n"},
      {"a\r\nb", "a||b\r\n"},
      {"\nfirst\rsecond\n", "|first|second|\r\n"},
      {"S\xF8rb\xF8" "e \xE6\xE5 \x80", "S\xF8rb\xF8" "e \xE6\xE5 \x80\r\n"},  // Windows-1252 as stored
  };
  for (const TextCase& c : cases) {
    ResultsRecord record{};
    std::strcpy(record.Text(L::AgeText), c.Typed);
    StringSink out;
    WriteTextLine(out, record.Text(L::AgeText), L::TextBufferSize);
    EXPECT_EQ(out.Bytes, c.Line) << c.Typed;
    EXPECT_EQ(std::string(record.Text(L::AgeText)) + "\r\n", c.Line) << "the record keeps the bars";
    // AgeTime is a field outside the text; its staying 0 shows that only the text's own bytes were
    // rewritten.
    EXPECT_EQ(record.Word(L::AgeTime), 0u) << "nothing beyond the text changes";
  }
}

// A 1000-byte room is far below the 25420 bytes an empty record needs, so some piece is refused;
// nothing offered after it shows the writer stops at that refusal.
TEST(TextFields, WritingStopsAtTheFirstFailedPiece) {
  ResultsRecord record{};
  FullSink out(1000);
  WriteTextRecord(record, out);
  EXPECT_TRUE(out.Failed());
  EXPECT_LE(out.Taken, 1000u);
  EXPECT_EQ(out.OfferedAfterFailure, 0);
}

// A record with a distinct value in every written field, and values in
// fields the text leaves out.
class TextRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<ResultsRecord>();
    // Zeroing the whole record first makes every field SetUp does not set read as 0.
    std::memset(record_.get(), 0, sizeof(ResultsRecord));
    ResultsRecord& r = *record_;
    r.SetWord(L::ConditionNumber, 7);
    const uint16_t time[8] = {2024, 11, 4, 28, 9, 5, 59, 7};  // year, month, weekday, day, h, m, s, ms
    std::memcpy(r.Bytes + L::LocalTime, time, sizeof time);
    r.SetWord(L::StartTick, 123456);
    r.SetWord(L::SaveTick, 0xFFFFFFFF);
    for (uint32_t i = 0; i < 4; ++i) r.SetWord(L::Reserved1 + 4 * i, i + 1);
    const int32_t stage[4] = {-80, -12, 800, 600};
    std::memcpy(r.Bytes + L::StageRect, stage, sizeof stage);
    const int32_t client[4] = {0, 0, 1024, 768};
    std::memcpy(r.Bytes + L::ClientRect, client, sizeof client);
    namespace S = L::System;
    r.SetHalf(S::ProcessorArchitecture, 9);
    r.SetHalf(S::Reserved, 3);
    r.SetWord(S::PageSize, 4096);
    r.SetWord(S::MinimumApplicationAddress, 65536);
    r.SetWord(S::MaximumApplicationAddress, 2147418111);
    r.SetWord(S::ActiveProcessorMask, 3);
    r.SetWord(S::NumberOfProcessors, 2);
    r.SetWord(S::ProcessorType, 8664);
    r.SetWord(S::AllocationGranularity, 65536);
    r.SetHalf(S::ProcessorLevel, 6);
    r.SetHalf(S::ProcessorRevision, 40961);
    namespace V = L::Version;
    r.SetWord(V::Size, 148);
    r.SetWord(V::MajorVersion, 6);
    r.SetWord(V::MinorVersion, 1);
    r.SetWord(V::BuildNumber, 7601);
    r.SetWord(V::PlatformId, 2);
    std::strcpy(r.Text(V::CSDVersion), "Service Pack 1");
    // Like the version size and the goodbye answer below, 77 sits where no expected line shows it,
    // so its appearing would reveal an extra field.
    r.SetWord(L::Reserved2, 77);
    r.SetWord(L::ChooserTime, 3500);
    Pair(L::IntroAnswer, 999, 65000);
    Pair(L::IatIntroAnswer, 0, 4242);
    Pair(L::IntentionIntroAnswer, 999, 900);
    Pair(L::Part1Answer, 999, 1);
    Pair(L::Part2Answer, 999, 22);
    Pair(L::ConcludingAnswer, 999, 333);
    // Thermometer answers take width 2, so 11, then 999 cut to "99", run straight into the times:
    // "11       250099       2600".
    Pair(L::ThermoMuslimsAnswer, 11, 2500);
    Pair(L::ThermoNorwegiansAnswer, 999, 2600);
    Words(L::DiffMuslimsAnswers, {1, 2, 3, 4, 5, 1001, 1002, 1003, 1004, 1005});
    Words(L::DiffNorwegiansAnswers, {7, 6, 5, 4, 3, 2001, 2002, 2003, 2004, 2005});
    Words(L::PrejMuslimsAnswers, {1, 4, 7, 301, 302, 303});
    Words(L::PrejNorwegiansAnswers, {999, 2, 3, 401, 402, 403});
    Words(L::ThermoRelativeAnswers, {11, 999, 501, 502});
    Words(L::DiffRelativeAnswers, {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610});
    Words(L::PrejRelativeAnswers, {2, 2, 2, 701, 702, 703});
    Pair(L::GenderAnswer, 2, 1234);
    std::strcpy(r.Text(L::AgeText), "23\r\nyears");
    r.SetWord(L::AgeTime, 5555);
    Pair(L::NorwegianAnswer, 1, 42);
    Pair(L::MuslimAnswer, 999, 43);
    std::strcpy(r.Text(L::JobText), "Bl\xE5" "b\xE6r\nplukker\r");
    r.SetWord(L::JobTime, 0xFFFFFFFF);
    Words(L::EnglishAnswers, {6, 800});
    Pair(L::CampaignAnswer, 4, 1000);
    Words(L::WeekdaysAnswers, {999, 1, 0, 1, 1, 0, 0, 1, 12});
    Pair(L::GoodbyeAnswer, 5, 6);
    FillIatBlocks();
  }

  // Every IAT array gets values that tell its block, its array and its
  // entry apart; entry n of every array holds a value that must not appear.
  void FillIatBlocks() {
    for (uint32_t b = 0; b < L::IatBlockCount; ++b) {
      const L::IatBlockPlace place = L::IatBlock(b);
      const uint32_t n = place.Stimuli;
      for (uint32_t i = 0; i < n; ++i) {
        Set(place, L::FirstKey, i, (i + b) % 2);
        // No expected IAT line holds the onset ticks, so these values matter only if the writer
        // printed them.
        Set(place, L::OnsetTick, i, 100000000 + 1000 * b + i);
        Set(place, L::FirstLatency, i, 300 + 100 * b + i);
        // Every third correction latency is 0, so both zero and large values are checked in width
        // 11.
        Set(place, L::CorrectionLatency, i, i % 3 == 0 ? 0 : 5000 + 100 * b + i);
        // Modulo n keeps every trial order below n, and 7 times i plus b makes neighbouring
        // entries differ.
        Set(place, L::TrialOrder, i, (7 * i + b) % n);
        Set(place, L::CorrectKey, i, (i / 2 + b) % 2);
        Set(place, L::FirstCorrect, i, i % 5 != 0);
      }
      // Entry n is one past the last stimulus; an 8 would show up only if a line ran one entry too
      // far.
      for (uint32_t a = 0; a < L::IatArrayCount; ++a) Set(place, static_cast<L::IatArray>(a), n, 8);
    }
  }

  // Builds a block's six lines in the record's order: first-correct, first key and correct key one
  // digit each, trial order in width 3, then both latencies in width 11.
  std::vector<std::string> ExpectedIatLines(uint32_t b) const {
    const L::IatBlockPlace place = L::IatBlock(b);
    const uint32_t n = place.Stimuli;
    std::vector<std::string> lines(6);
    for (uint32_t i = 0; i < n; ++i) {
      // The bool promotes to int, so to_string gives "1" or "0".
      lines[0] += std::to_string(i % 5 != 0);
      lines[1] += std::to_string((i + b) % 2);
      lines[2] += std::to_string((i / 2 + b) % 2);
      lines[3] += RightAligned((7 * i + b) % n, 3);
      lines[4] += RightAligned(300 + 100 * b + i, 11);
      lines[5] += RightAligned(i % 3 == 0 ? 0 : 5000 + 100 * b + i, 11);
    }
    return lines;
  }

  // Writing also turns line breaks in the record's texts into bars, so each call changes the
  // record.
  std::string Write() {
    StringSink out;
    WriteTextRecord(*record_, out);
    return out.Bytes;
  }

  // The time word sits four bytes after its answer.
  void Pair(uint32_t answer, uint32_t value, uint32_t time) {
    record_->SetWord(answer, value);
    record_->SetWord(answer + 4, time);
  }
  void Words(uint32_t offset, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) {
      record_->SetWord(offset, v);
      offset += 4;
    }
  }
  void Set(L::IatBlockPlace place, L::IatArray array, uint32_t i, uint32_t value) {
    record_->SetElement({place.Array(array)}, i, value);
  }

  std::unique_ptr<ResultsRecord> record_;
};

TEST_F(TextRecord, EveryLineHoldsItsFieldsInTheirWidths) {
  const std::vector<std::string> lines = Lines(Write());
  // ASSERT stops the test here, so the indexing below never reads past a short list.
  ASSERT_EQ(lines.size(), kTextRecordLines);

  struct ExpectedLine {
    int Number;
    const char* Text;
  } const expected[] = {
      {1, "  7"},
      {2, "2024 11 28  9  5 59   7 4"},
      {3, "     123456 4294967295"},
      {4, "          1          2          3          4"},
      {5, " 4294967216 4294967284        800        600"},
      {6, "          0          0       1024        768"},
      {7, "    9    3       4096      65536 2147418111          3          2       8664      65536    640961"},
      {8, "          6          1       7601          2"},
      {9, "Service Pack 1"},
      {10, "       3500"},
      {11, "9      65000"},
      {12, "          1         22        333"},
      {13, "11       250099       2600"},
      {14, "12345"},
      {15, "       1001       1002       1003       1004       1005"},
      {16, "76543"},
      {17, "       2001       2002       2003       2004       2005"},
      {18, "147"},
      {19, "        301        302        303"},
      {20, "923"},
      {21, "        401        402        403"},
      {22, "1199"},
      {23, "        501        502"},
      {24, "1234567123"},
      {25, "        601        602        603        604        605        606        607        608        609        610"},
      {26, "222"},
      {27, "        701        702        703"},
      {28, "0       4242"},
      {149, "2       1234"},
      {150, "23||years"},
      {151, "       5555"},
      {152, "1         42"},
      {153, "9         43"},
      {154, "Bl\xE5" "b\xE6r|plukker|"},
      {155, " 4294967295"},
      {156, "6"},
      {157, "        800"},
      {158, "9        900"},
      {159, "4       1000"},
      {160, "91011001"},
      {161, "         12"},
      {162, ""},
  };
  // Numbers are 1-based like the record's lines, hence the minus one.
  for (const ExpectedLine& e : expected) EXPECT_EQ(lines[e.Number - 1], e.Text) << "line " << e.Number;

  for (uint32_t b = 0; b < L::IatBlockCount; ++b) {
    const std::vector<std::string> block = ExpectedIatLines(b);
    const uint32_t first = 23 + 6 * (b + 1);  // lines 29 to 148
    for (uint32_t k = 0; k < 6; ++k)
      EXPECT_EQ(lines[first + k - 1], block[k]) << "IAT block " << b + 1 << ", its line " << k + 1;
  }
}

TEST_F(TextRecord, LineBreaksInTheTextsBecomeBarsInTheRecord) {
  Write();
  EXPECT_STREQ(record_->Text(L::AgeText), "23||years");
  EXPECT_STREQ(record_->Text(L::JobText), "Bl\xE5" "b\xE6r|plukker|");
  EXPECT_STREQ(record_->Text(L::Version::CSDVersion), "Service Pack 1");
  EXPECT_EQ(record_->Word(L::AgeTime), 5555u);
  EXPECT_EQ(record_->Word(L::JobTime), 0xFFFFFFFFu);
}

TEST_F(TextRecord, AnEmptyRecordIs25420BytesAndEachTextAddsItsLength) {
  // Clears what SetUp filled in, so the size is that of an all-zero record.
  std::memset(record_.get(), 0, sizeof(ResultsRecord));
  const std::string empty = Write();
  EXPECT_EQ(empty.size(), 25420u);
  const std::vector<std::string> lines = Lines(empty);
  ASSERT_EQ(lines.size(), kTextRecordLines);
  // A screen never shown: 0 in its answer width, ten spaces and 0 as its time.
  EXPECT_EQ(lines[10], "0          0");
  EXPECT_EQ(lines[12], " 0          0 0          0");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[149], "");
  EXPECT_EQ(lines[153], "");
  EXPECT_EQ(empty.substr(empty.size() - 4), "\r\n\r\n") << "the empty line 162 ends the record";

  struct TextsCase {
    const char* Version;
    const char* Age;
    const char* Job;
  } const cases[] = {
      {"Service Pack 1", "", ""},
      {"", "31", ""},
      {"", "", "L\xE6rer\r\n"},
      {"Service Pack 2", "19", "student"},
  };
  for (const TextsCase& c : cases) {
    std::memset(record_.get(), 0, sizeof(ResultsRecord));
    std::strcpy(record_->Text(L::Version::CSDVersion), c.Version);
    std::strcpy(record_->Text(L::AgeText), c.Age);
    std::strcpy(record_->Text(L::JobText), c.Job);
    const std::string text = Write();
    // Each CR and LF becomes one bar, so a text adds exactly its own length; the job text with its
    // CR LF adds 7 bytes, five letters and two bars.
    EXPECT_EQ(text.size(), 25420u + std::strlen(c.Version) + std::strlen(c.Age) + std::strlen(c.Job)) << c.Job;
    EXPECT_EQ(Lines(text).size(), kTextRecordLines) << c.Job;
  }
}

TEST_F(TextRecord, ARecordWrittenAgainGivesTheSameText) {
  // After a failed write the record goes whole to another folder: the bars
  // are already in place, and the text must come out the same.
  const std::string first = Write();
  // The first call already turned every break into a bar, so the second finds none and writes the
  // same bytes.
  EXPECT_EQ(Write(), first);
}

}  // namespace
