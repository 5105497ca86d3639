#include "engine/log_lines.h"

#include <iterator>

namespace {

constexpr const char* KeyName(uint32_t key) {
  switch (key) {
    case 0: return "d";
    case 1: return "k";
    default: return log_names::kNoKeyName;
  }
}

// The counter's span in µs; 0 when either end is missing.
uint64_t Span(uint64_t from, uint64_t to, uint64_t frequency) {
  if (from == 0 || to == 0 || to < from) return 0;
  return CounterMicroseconds(to - from, frequency);
}

constexpr const char* kTimerNames[] = {"", "screen-gap", "trial-gap"};
static_assert(std::size(kTimerNames) == kLoggedTimerCount, "one name for every LoggedTimer");

}  // namespace

namespace N = log_names;

void FormatScreenLine(LineWriter& line, const ScreenEntry& screen) {
  line.Text(N::kScreenLine).Field(N::kStep, screen.Step).Field("kind", screen.Kind);
  line.Field("start_tick", screen.StartTick).Field("start_qpc", screen.StartCounter);
  line.Field("end_tick", screen.EndTick).Field(N::kEndCounter, screen.EndCounter);
  line.Field("result", screen.Skipped ? "skipped" : "answered").End();
}

void FormatTrialLine(LineWriter& line, const TrialEntry& trial, uint64_t frequency) {
  line.Text(N::kTrialLine).Field(N::kStep, trial.Step).Field(N::kPosition, trial.Position);
  line.Field(N::kStimulus, trial.Stimulus).Field("onset_tick", trial.OnsetTick).Field(N::kOnsetCounter, trial.OnsetCounter);
  line.Field(N::kFirstKey, KeyName(trial.FirstKey)).Field("first_time", trial.FirstTime);
  line.Field(N::kFirstCounter, trial.FirstCounter).Field(N::kRightTime, trial.RightTime);
  line.Field(N::kRightCounter, trial.RightCounter).Field("first_ms", trial.FirstMs);
  line.Field(N::kFirstUs, Span(trial.OnsetCounter, trial.FirstCounter, frequency)).Field("right_ms", trial.RightMs);
  line.Field(N::kRightUs, Span(trial.OnsetCounter, trial.RightCounter, frequency));
  line.Field("word", trial.Word).End();
}

void FormatEventLine(LineWriter& line, const EventEntry& event) {
  line.Text(N::kEventLine).Field(N::kTick, event.Tick).Field(N::kCounter, event.Counter).Text(" ").Text(N::kWhat).Text("=");
  switch (event.Kind) {
    case EventKind::FocusLost:
      line.Text(N::kFocusLost);
      break;
    case EventKind::FocusRegained:
      line.Text(N::kFocusRegained).Field(N::kAwayUs, event.Value);
      break;
    case EventKind::DisplayChanged:
      line.Text("display-changed").Field("width", event.Value).Field("height", event.Extra);
      break;
    case EventKind::DpiChanged:
      line.Text("dpi-changed").Field("dpi", event.Value);
      break;
    case EventKind::Power:
      line.Text("power").Field("pbt", event.Value);
      break;
    case EventKind::SessionEnding:
      line.Text(event.Value == 1 ? "session-end-asked" : "session-ending");
      break;
    case EventKind::LateTimer:
      line.Text(N::kLateTimer).Field("timer", kTimerNames[event.Extra < kLoggedTimerCount ? event.Extra : uint64_t{kUnnamedTimer}]).Field("late_us", event.Value);
      break;
  }
  line.End();
}

void FormatHeaderLine(LineWriter& line, const char* name, const char* value) { line.Text(name).Text(": ").Text(value).End(); }

void FormatStartLine(LineWriter& line, const StartEntry& start) {
  line.Text(N::kStart).Text(": ").Number(start.Year).Text("-").Number(start.Month, 2).Text("-").Number(start.Day, 2);
  line.Text(" ").Number(start.Hour, 2).Text(":").Number(start.Minute, 2).Text(":").Number(start.Second, 2);
  line.Field(N::kTick, start.Tick).Field(N::kCounter, start.Counter).End();
}

void FormatConditionLine(LineWriter& line, uint32_t condition) {
  line.Text(N::kCondition).Text(": ").Number(condition % 10).End();
}
