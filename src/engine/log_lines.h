#pragma once
// The lines of the session log, formatted from plain figures: no Windows, no
// allocation, so the program can format into its fixed buffer and tests can
// check every line. A line is "what field=value field=value ...", and a field
// whose value may hold spaces (a word, a name) comes last and runs to the end
// of the line. Lines end in CR LF.
#include <cstdint>

#include "results/results_text.h"

// The names the log's lines are made of, shared by the program that writes
// them and the export that reads them back.
namespace log_names {
inline constexpr const char kFirstLine[] = "iatstudy session log 1";
// Header lines, "name: value".
inline constexpr const char kProgram[] = "program";
inline constexpr const char kComputer[] = "computer";
inline constexpr const char kScreenSize[] = "screen";
inline constexpr const char kCounterFrequency[] = "qpc_frequency";
inline constexpr const char kTimerResolution[] = "timer_resolution_us";
inline constexpr const char kAnsiCodePage[] = "ansi_code_page";
inline constexpr const char kStart[] = "start";
inline constexpr const char kCondition[] = "condition";
// Fields of the header lines.
inline constexpr const char kBuild[] = "build";
inline constexpr const char kVersion[] = "version";
inline constexpr const char kRefreshHz[] = "refresh_hz";
// The first word of a line after the header.
inline constexpr const char kScreenLine[] = "screen";
inline constexpr const char kTrialLine[] = "trial";
inline constexpr const char kEventLine[] = "event";
inline constexpr const char kEndLine[] = "end";
inline constexpr const char kDroppedLine[] = "dropped";
// Fields of those lines.
inline constexpr const char kTick[] = "tick";
inline constexpr const char kCounter[] = "qpc";
inline constexpr const char kStep[] = "step";
inline constexpr const char kEndCounter[] = "end_qpc";
inline constexpr const char kPosition[] = "position";
inline constexpr const char kStimulus[] = "stimulus";
inline constexpr const char kOnsetCounter[] = "onset_qpc";
inline constexpr const char kFirstKey[] = "first_key";
inline constexpr const char kFirstCounter[] = "first_qpc";
inline constexpr const char kRightTime[] = "right_time";
inline constexpr const char kRightCounter[] = "right_qpc";
inline constexpr const char kFirstUs[] = "first_us";
inline constexpr const char kRightUs[] = "right_us";
inline constexpr const char kWhat[] = "what";
inline constexpr const char kNoKeyName[] = "none";
// Events the export counts.
inline constexpr const char kFocusLost[] = "focus-lost";
inline constexpr const char kFocusRegained[] = "focus-regained";
inline constexpr const char kAwayUs[] = "away_us";
inline constexpr const char kLateTimer[] = "late-timer";
}  // namespace log_names

// The longest values of the header's text fields that the program writes;
// the export takes a longer one for damage.
namespace log_limits {
// GetComputerNameA's NetBIOS name: MAX_COMPUTERNAME_LENGTH characters.
inline constexpr uint32_t kLongestComputerName = 15;
inline constexpr uint32_t kLongestBuildName = 5;  // "lab" or "field"
// The build's version from git describe: a tag, the commits since it, the
// commit's short hash and "-dirty" (the study program's build checks it).
inline constexpr uint32_t kLongestVersion = 64;
}  // namespace log_limits

// Writes into a fixed span and never past it; text that does not fit is
// dropped whole line by whole line (see LogLine).
class LineWriter {
 public:
  LineWriter(char* buffer, uint32_t size) : begin_(buffer), out_(buffer), end_(buffer + size) {}

  LineWriter& Text(const char* text) {
    while (*text != '\0') Put(*text++);
    return *this;
  }
  // In decimal, with leading zeros to at least width digits (at most
  // kMostNumberWidth).
  LineWriter& Number(uint64_t value, uint32_t width = 1) {
    char digits[kMostNumberWidth];
    const uint32_t count = FormatUnsigned(digits, value, width < kMostNumberWidth ? width : kMostNumberWidth, '0');
    for (uint32_t i = 0; i < count; ++i) Put(digits[i]);
    return *this;
  }
  LineWriter& Signed(int64_t value) {
    if (value < 0) Put('-');
    return Number(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  }
  // " name=value"
  LineWriter& Field(const char* name, uint64_t value) { return Text(" ").Text(name).Text("=").Number(value); }
  LineWriter& Field(const char* name, const char* value) { return Text(" ").Text(name).Text("=").Text(value); }
  LineWriter& End() { return Text("\r\n"); }

  bool Overflowed() const { return overflowed_; }
  uint32_t Length() const { return static_cast<uint32_t>(out_ - begin_); }

 private:
  void Put(char c) {
    if (out_ < end_) {
      *out_++ = c;
    } else {
      overflowed_ = true;
    }
  }
  char* begin_;
  char* out_;
  char* end_;
  bool overflowed_ = false;
};

// Counter ticks as whole microseconds, without overflow for any run's length.
constexpr uint64_t CounterMicroseconds(uint64_t ticks, uint64_t frequency) {
  if (frequency == 0) return 0;
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// One screen: the step of its sequence, its kind, when it started and ended.
struct ScreenEntry {
  uint32_t Step;
  const char* Kind;
  uint32_t StartTick, EndTick;
  uint64_t StartCounter, EndCounter;
  bool Skipped;
};

void FormatScreenLine(LineWriter& line, const ScreenEntry& screen);

// The first key as the results store it (0 = D, 1 = K), or none came.
inline constexpr uint32_t kNoKey = 0xFFFFFFFF;

// One IAT trial, as the block saw it and as the results store it.
struct TrialEntry {
  uint32_t Step;          // the block's step in the sequence
  uint32_t Position;      // 0-based position in the block's trial order
  uint32_t Stimulus;      // index into the block's stimulus list
  const char* Word;
  uint32_t OnsetTick;     // as stored
  uint64_t OnsetCounter;  // read beside it, right after the paint
  uint32_t FirstKey;      // as stored, or kNoKey
  uint32_t FirstTime;     // its message time
  uint64_t FirstCounter;  // counter when its message was taken from the queue
  uint32_t RightTime;     // the key that ended the trial; 0 when none did
  uint64_t RightCounter;
  uint32_t FirstMs;       // first latency as stored
  uint32_t RightMs;       // first latency, or the correction latency after an error
};

void FormatTrialLine(LineWriter& line, const TrialEntry& trial, uint64_t frequency);

// Which pause a late timer kept (EventEntry::Extra of a LateTimer event).
enum LoggedTimer : uint32_t {
  kUnnamedTimer = 0,
  kScreenGapTimer = 1,  // the pause between screens
  kTrialGapTimer = 2,   // the pause before an IAT word
  kLoggedTimerCount,
};

enum class EventKind : uint32_t {
  FocusLost,
  FocusRegained,  // Value: how long the program was without it, in µs
  DisplayChanged, // Value: width, Extra: height
  DpiChanged,     // Value: the new dpi
  Power,          // Value: the PBT_ code
  SessionEnding,  // Value: 1 asked (WM_QUERYENDSESSION), 2 told (WM_ENDSESSION)
  LateTimer,      // Value: µs late, Extra: the LoggedTimer
};

struct EventEntry {
  EventKind Kind;
  uint32_t Tick;
  uint64_t Counter;
  uint64_t Value;
  uint64_t Extra;
};

void FormatEventLine(LineWriter& line, const EventEntry& event);

// "name: value" of the header.
void FormatHeaderLine(LineWriter& line, const char* name, const char* value);

// The run's start as the record holds it: local time, its tick and the counter then.
struct StartEntry {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  uint32_t Tick;
  uint64_t Counter;
};

void FormatStartLine(LineWriter& line, const StartEntry& start);

// "condition: N", one digit: the header is formatted before the condition
// is chosen, and the digit is set in place once it is (0 until then).
void FormatConditionLine(LineWriter& line, uint32_t condition);
inline constexpr uint32_t kConditionDigitFromEnd = 3;  // the digit, then CR LF
