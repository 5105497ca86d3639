// The session log's lines from known figures: every field where the data
// dictionary says, counter spans in whole microseconds, and a line that does
// not fit its buffer reported as such.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_lines.h"

namespace {

template <class Format>
std::string Line(Format format, uint32_t size = 512) {
  char buffer[512];
  LineWriter line(buffer, size);
  format(line);
  return line.Overflowed() ? "(overflow)" : std::string(buffer, line.Length());
}

TEST(LogLines, CounterMicroseconds) {
  struct Case {
    uint64_t Ticks, Frequency, Us;
  };
  const Case cases[] = {
      {10000000, 10000000, 1000000},             // 10 MHz, as Windows 10 reports it
      {3579545, 3579545, 1000000},               // the ACPI timer's frequency
      {5, 10000000, 0},                          // below 1 µs
      {1234567, 1000000000, 1234},               // 1 GHz (Wine)
      {0xFFFFFFFFFFFull, 10000000, 1759218604441ull},  // days of ticks: no overflow
      {100, 0, 0},                               // no counter
  };
  for (const Case& c : cases) EXPECT_EQ(CounterMicroseconds(c.Ticks, c.Frequency), c.Us) << c.Ticks << " / " << c.Frequency;
}

TEST(LogLines, Screen) {
  const ScreenEntry answered{3, "message", 1000, 4321, 10000000, 43210000, false};
  EXPECT_EQ(Line([&](LineWriter& l) { FormatScreenLine(l, answered); }),
            "screen step=3 kind=message start_tick=1000 start_qpc=10000000 end_tick=4321 end_qpc=43210000 "
            "result=answered\r\n");
  ScreenEntry skipped = answered;
  skipped.Skipped = true;
  EXPECT_NE(Line([&](LineWriter& l) { FormatScreenLine(l, skipped); }).find(" result=skipped\r\n"), std::string::npos);
}

TEST(LogLines, TrialWithAnErrorAndItsCorrection) {
  // 10 MHz: onset at 1 s, the wrong key 612.3456 ms later, the right one 1.5 s after onset.
  const TrialEntry trial{5, 7, 12, "Tulip bed", 2000, 10000000, 1, 2612, 16123456, 3500, 25000000, 612, 1500};
  EXPECT_EQ(Line([&](LineWriter& l) { FormatTrialLine(l, trial, 10000000); }),
            "trial step=5 position=7 stimulus=12 onset_tick=2000 onset_qpc=10000000 first_key=k first_time=2612 "
            "first_qpc=16123456 right_time=3500 right_qpc=25000000 first_ms=612 first_us=612345 right_ms=1500 "
            "right_us=1500000 word=Tulip bed\r\n");
}

TEST(LogLines, TrialWithoutKeysHasNoCounterLatency) {
  const TrialEntry skipped{5, 0, 1, "Rose", 2000, 10000000, kNoKey, 0, 0, 0, 0, 0, 0};
  const std::string line = Line([&](LineWriter& l) { FormatTrialLine(l, skipped, 10000000); });
  EXPECT_NE(line.find(" first_key=none "), std::string::npos) << line;
  EXPECT_NE(line.find(" first_us=0 "), std::string::npos) << line;
  EXPECT_NE(line.find(" right_us=0 "), std::string::npos) << line;
}

TEST(LogLines, Events) {
  struct Case {
    EventEntry Event;
    const char* Text;
  };
  const Case cases[] = {
      {{EventKind::FocusLost, 100, 200, 0, 0}, "event tick=100 qpc=200 what=focus-lost\r\n"},
      {{EventKind::FocusRegained, 100, 200, 2500000, 0}, "event tick=100 qpc=200 what=focus-regained away_us=2500000\r\n"},
      {{EventKind::DisplayChanged, 1, 2, 1280, 1024}, "event tick=1 qpc=2 what=display-changed width=1280 height=1024\r\n"},
      {{EventKind::DpiChanged, 1, 2, 120, 0}, "event tick=1 qpc=2 what=dpi-changed dpi=120\r\n"},
      {{EventKind::Power, 1, 2, 4, 0}, "event tick=1 qpc=2 what=power pbt=4\r\n"},
      {{EventKind::SessionEnding, 1, 2, 1, 0}, "event tick=1 qpc=2 what=session-end-asked\r\n"},
      {{EventKind::SessionEnding, 1, 2, 2, 0}, "event tick=1 qpc=2 what=session-ending\r\n"},
      {{EventKind::LateTimer, 1, 2, 40000, 1}, "event tick=1 qpc=2 what=late-timer timer=screen-gap late_us=40000\r\n"},
      {{EventKind::LateTimer, 1, 2, 17000, 2}, "event tick=1 qpc=2 what=late-timer timer=trial-gap late_us=17000\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line([&](LineWriter& l) { FormatEventLine(l, c.Event); }), c.Text);
}

TEST(LogLines, HeaderAndNumbers) {
  EXPECT_EQ(Line([](LineWriter& l) { FormatHeaderLine(l, "computer", "LAB PC 3"); }), "computer: LAB PC 3\r\n");
  EXPECT_EQ(Line([](LineWriter& l) { l.Signed(-84).Text(",").Signed(0).Text(",").Number(18446744073709551615ull); }),
            "-84,0,18446744073709551615");
  EXPECT_EQ(Line([](LineWriter& l) { l.Number(5, 2).Text(":").Number(0, 2).Text(":").Number(123, 2); }), "05:00:123");
}

TEST(LogLines, StartAndCondition) {
  const StartEntry start{2026, 3, 7, 9, 5, 0, 4294967295u, 123456789012ull};
  EXPECT_EQ(Line([&](LineWriter& l) { FormatStartLine(l, start); }),
            "start: 2026-03-07 09:05:00 tick=4294967295 qpc=123456789012\r\n");
  // The program sets the digit in place once the condition is chosen: it
  // lies kConditionDigitFromEnd bytes before the line's end.
  for (uint32_t condition : {0u, 1u, 8u}) {
    const std::string line = Line([&](LineWriter& l) { FormatConditionLine(l, condition); });
    EXPECT_EQ(line, "condition: " + std::to_string(condition) + "\r\n");
    EXPECT_EQ(line[line.size() - kConditionDigitFromEnd], static_cast<char>('0' + condition)) << line;
  }
}

TEST(LogLines, ALineLongerThanItsRoomOverflows) {
  const ScreenEntry screen{3, "message", 1, 2, 3, 4, false};
  const std::string whole = Line([&](LineWriter& l) { FormatScreenLine(l, screen); });
  ASSERT_NE(whole, "(overflow)");
  const uint32_t length = static_cast<uint32_t>(whole.size());
  EXPECT_EQ(Line([&](LineWriter& l) { FormatScreenLine(l, screen); }, length), whole) << "exactly its length fits";
  EXPECT_EQ(Line([&](LineWriter& l) { FormatScreenLine(l, screen); }, length - 1), "(overflow)");
}

}  // namespace
