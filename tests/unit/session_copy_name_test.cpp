// The name of a run's copy of its record: its local start time from the run
// header, zero-padded, and a suffix for a name already in use.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/session_copy.h"
#include "results/record_layout.h"

namespace {

namespace T = RecordLayout::Time;

struct NameCase {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  uint32_t Attempt;
  const char* Name;
};

const NameCase Cases[] = {
    {2026, 12, 13, 15, 56, 32, 1, "incomplete-20261213-155632.bin"},
    {2027, 1, 2, 3, 4, 5, 1, "incomplete-20270102-030405.bin"},     // every field padded
    {2027, 1, 2, 0, 0, 0, 1, "incomplete-20270102-000000.bin"},     // midnight
    {2027, 1, 2, 3, 4, 5, 2, "incomplete-20270102-030405-2.bin"},   // the name was in use
    {2027, 1, 2, 3, 4, 5, 10, "incomplete-20270102-030405-10.bin"},
    {30827, 12, 31, 23, 59, 59, kMostSessionCopyNames, "incomplete-308271231-235959-100.bin"},  // the longest
};

TEST(SessionCopyName, FromTheRunsStartTime) {
  for (const NameCase& c : Cases) {
    ResultsRecord record{};
    record.SetHalf(T::Year, c.Year);
    record.SetHalf(T::Month, c.Month);
    record.SetHalf(T::DayOfWeek, 6);
    record.SetHalf(T::Day, c.Day);
    record.SetHalf(T::Hour, c.Hour);
    record.SetHalf(T::Minute, c.Minute);
    record.SetHalf(T::Second, c.Second);
    record.SetHalf(T::Milliseconds, 999);
    char name[kSessionCopyNameSize];
    std::memset(name, 'x', sizeof name);
    SessionCopyName(record, c.Attempt, name);
    EXPECT_STREQ(name, c.Name);
  }
}

}  // namespace
