#include "engine/log_lines.h"

namespace {

constexpr const char* KeyName(uint32_t key) {
  switch (key) {
    case 0: return "d";
    case 1: return "k";
    default: return "none";
  }
}

// The counter's span in µs; 0 when either end is missing.
uint64_t Span(uint64_t from, uint64_t to, uint64_t frequency) {
  if (from == 0 || to == 0 || to < from) return 0;
  return CounterMicroseconds(to - from, frequency);
}

constexpr const char* kTimerNames[] = {"", "screen-gap", "trial-gap"};

}  // namespace

void FormatScreenLine(LineWriter& line, const ScreenEntry& screen) {
  line.Text("screen").Field("step", screen.Step).Field("kind", screen.Kind);
  line.Field("start_tick", screen.StartTick).Field("start_qpc", screen.StartCounter);
  line.Field("end_tick", screen.EndTick).Field("end_qpc", screen.EndCounter);
  line.Field("result", screen.Skipped ? "skipped" : "answered").End();
}

void FormatTrialLine(LineWriter& line, const TrialEntry& trial, uint64_t frequency) {
  line.Text("trial").Field("step", trial.Step).Field("position", trial.Position).Field("stimulus", trial.Stimulus);
  line.Field("onset_tick", trial.OnsetTick).Field("onset_qpc", trial.OnsetCounter);
  line.Field("first_key", KeyName(trial.FirstKey)).Field("first_time", trial.FirstTime);
  line.Field("first_qpc", trial.FirstCounter).Field("right_time", trial.RightTime).Field("right_qpc", trial.RightCounter);
  line.Field("first_ms", trial.FirstMs).Field("first_us", Span(trial.OnsetCounter, trial.FirstCounter, frequency));
  line.Field("right_ms", trial.RightMs).Field("right_us", Span(trial.OnsetCounter, trial.RightCounter, frequency));
  line.Field("word", trial.Word).End();
}

void FormatEventLine(LineWriter& line, const EventEntry& event) {
  line.Text("event").Field("tick", event.Tick).Field("qpc", event.Counter).Text(" what=");
  switch (event.Kind) {
    case EventKind::FocusLost:
      line.Text("focus-lost");
      break;
    case EventKind::FocusRegained:
      line.Text("focus-regained").Field("away_us", event.Value);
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
      line.Text("late-timer").Field("timer", kTimerNames[event.Extra < 3 ? event.Extra : 0]).Field("late_us", event.Value);
      break;
  }
  line.End();
}

void FormatHeaderLine(LineWriter& line, const char* name, const char* value) { line.Text(name).Text(": ").Text(value).End(); }
