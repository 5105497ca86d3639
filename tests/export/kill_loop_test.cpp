// The real executable killed at random moments of a large export into a
// folder holding an earlier set (SIGKILL; TerminateProcess on Windows, as
// taskkill /F does): afterwards --recover, or the next export, leaves
// exactly one whole set and nothing of the killed run, and says what it
// finished, undid and removed. The moments come from a seed printed first;
// IATSTUDY_KILL_SEED=N runs the same moments again.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/export.h"
#include "export/output_set.h"
#include "export/safe_files.h"
#include "results/record_layout.h"
#include "support.h"

namespace fs = std::filesystem;
namespace L = RecordLayout;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kRecords = 3000;
#ifdef _WIN32
constexpr int kKills = 12;
#else
constexpr int kKills = 20;
#endif
constexpr auto kTimeLimit = std::chrono::seconds(60);

// kRecords records of one trial each, all different (a copy would be
// exported once).
void WriteManyRecords(const fs::path& file) {
  RecordBuilder record(3);
  record.Next(1, {{'d', 600}});
  std::string bytes;
  bytes.reserve(kRecords * L::RecordSize);
  for (size_t r = 0; r < kRecords; ++r) {
    record.SetWord(L::StartTick, 5000 + static_cast<uint32_t>(r));
    bytes.append(reinterpret_cast<const char*>(record.Record().Bytes), L::RecordSize);
  }
  WriteBytes(file, bytes);
}

// When a run is killed: some milliseconds after its start, or after its
// journal appeared (its install step has begun).
struct Moment {
  bool AfterJournal;
  double Ms;
};

std::string Describe(const Moment& moment) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f ms after %s", moment.Ms, moment.AfterJournal ? "its journal appeared" : "its start");
  return text;
}

// How long a clean run takes, and its install step (from the journal's
// appearing to the run's end).
struct RunTimes {
  double Run = 0, Install = 0;
};

// The first very early, every fourth in the install step, the others
// anywhere in a clean run's time.
std::vector<Moment> Moments(uint32_t seed, const RunTimes& clean) {
  std::mt19937 random(seed);
  auto within = [&random](double ms) { return std::uniform_real_distribution<double>(0, ms)(random); };
  std::vector<Moment> moments;
  for (int i = 0; i < kKills; ++i) {
    if (i == 0) {
      moments.push_back({false, within(3)});
    } else if (i % 4 == 3) {
      moments.push_back({true, within(clean.Install)});
    } else {
      moments.push_back({false, within(clean.Run)});
    }
  }
  return moments;
}

uint32_t Seed() {
  if (const char* text = std::getenv("IATSTUDY_KILL_SEED"); text != nullptr && *text != '\0') {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return std::random_device{}();
}

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Watches the tool writing into `out` and kills it at `moment` (when
// given) unless it ends by itself first; its exit status, kToolKilled or
// kToolTimedOut. `times` gets when the journal appeared and the run ended.
int Watch(ToolProcess& tool, const fs::path& out, const Moment* moment, RunTimes& times) {
  const auto start = Clock::now();
  double journal = -1;
  int status = 0;
  while (ToolRunning(tool, status)) {
    if (journal < 0 && safe_files::KindOf(out / kJournalName) != safe_files::Kind::Missing) journal = MsSince(start);
    const double due = moment == nullptr ? -1 : moment->AfterJournal ? (journal < 0 ? -1 : journal + moment->Ms) : moment->Ms;
    if (due >= 0 && MsSince(start) >= due) return KillTool(tool);
    if (Clock::now() - start > kTimeLimit) {
      KillTool(tool);
      return kToolTimedOut;
    }
    std::this_thread::yield();
  }
  times.Run = MsSince(start);
  times.Install = journal < 0 ? 0 : times.Run - journal;
  return status;
}

// What a killed run left in the output folder, seen before anything
// recovers it.
struct Left {
  std::vector<std::string> Names;  // besides the outputs, the lock and the journal
  uint32_t LockPid = 0;            // the run the lock file names
  bool Lock = false, Journal = false, Finish = false;
  std::string JournalText;
};

Left WhatIsLeft(const fs::path& out) {
  Left left;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = Utf8Name(entry.path().filename());
    if (name == kLockName) {
      left.Lock = true;
      std::sscanf(ReadBytes(entry.path()).c_str(), "iatstudy-export lock\npid %" SCNu32, &left.LockPid);
    } else if (name == kJournalName) {
      left.Journal = true;
      left.JournalText = ReadBytes(entry.path());
      left.Finish = left.JournalText.find("\nfinish pid ") != std::string::npos;
    } else if (std::find(std::begin(kCsvOutputs), std::end(kCsvOutputs), name) == std::end(kCsvOutputs)) {
      left.Names.push_back(name);
    }
  }
  return left;
}

// The recovering run's messages name what it found: the killed run's lock,
// the install it finished or undid, and every temporary file it removed
// (those the journal names are put in place or removed by the recovery).
void ExpectNamed(const Left& left, const std::string& log) {
  if (left.Lock) {
    EXPECT_NE(log.find("removed the stale lock"), std::string::npos) << log;
    if (left.LockPid != 0) {
      EXPECT_NE(log.find("process " + std::to_string(left.LockPid)), std::string::npos) << log;
    }
  }
  if (left.Journal) {
    EXPECT_NE(log.find(left.Finish ? "finished: the folder holds its new set" : "undone: the folder holds the earlier set"),
              std::string::npos)
        << left.JournalText << log;
  }
  for (const std::string& name : left.Names) {
    if (left.JournalText.find("\t" + name) != std::string::npos) continue;
    EXPECT_NE(log.find("removed the temporary files of that export"), std::string::npos) << name << "\n" << log;
    EXPECT_NE(log.find(name), std::string::npos) << name << " is not named:\n" << log;
  }
}

// What a kill left, for the log of the loop, so that a failing seed can be
// read back.
std::string Describe(const Left& left, int killed) {
  if (killed == kExitOk) return "it had ended by itself";
  std::string text = "left";
  if (left.Lock) text += " the lock (process " + std::to_string(left.LockPid) + ")";
  if (left.Journal) text += std::string(" a journal to ") + (left.Finish ? "finish" : "undo");
  for (const std::string& name : left.Names) text += " " + name;
  return text == "left" ? "left nothing" : text;
}

struct Tally {
  int Earlier = 0, New = 0, EndedFirst = 0, Journals = 0;
};

// One kill at `moment`, then the folder recovered by --recover (or, when
// `byNextExport`, by the next export of the scene's own two records).
void KillAndRecover(const fs::path& input, const Moment& moment, bool byNextExport, Tally& tally) {
  EarlierSetScene scene;
  ToolProcess tool = StartTool({"-o", Utf8Name(scene.Out), Utf8Name(input)}, scene.Dir / "killed.log");
  RunTimes times;
  const int killed = Watch(tool, scene.Out, &moment, times);
  ASSERT_NE(killed, kToolTimedOut) << ReadBytes(scene.Dir / "killed.log");
  const Left left = WhatIsLeft(scene.Out);
  if (killed == kExitOk) {
    ++tally.EndedFirst;
    EXPECT_TRUE(left.Names.empty() && !left.Lock && !left.Journal) << "a finished run left files behind";
  } else {
    EXPECT_EQ(killed, kToolKilled) << ReadBytes(scene.Dir / "killed.log");
  }
  tally.Journals += left.Journal ? 1 : 0;
  std::printf("kill loop:   %s\n", Describe(left, killed).c_str());

  ToolProcess next = byNextExport ? StartTool(scene.Args(), scene.Dir / "next.log")
                                  : StartTool({"--recover", Utf8Name(scene.Out)}, scene.Dir / "next.log");
  const int status = WaitToolFor(next, 60000);
  const std::string log = ReadBytes(scene.Dir / "next.log");
  EXPECT_EQ(status, kExitOk) << log;
  ExpectNamed(left, log);
  std::string which;
  if (byNextExport) {
    ExpectOneWholeSet(scene, which);
    EXPECT_EQ(which, "new") << "the next export's own set";
    return;
  }
  ExpectOneWholeSet(scene, which, kRecords);
  if (left.Journal) {
    EXPECT_EQ(which, left.Finish ? "new" : "earlier") << left.JournalText << log;
  }
  if (killed == kExitOk) {
    EXPECT_EQ(which, "new");
  }
  ++(which == "new" ? tally.New : tally.Earlier);
  std::printf("kill loop:   --recover left the %s set\n", which.c_str());
}

TEST(KillLoop, AKillAtAnyMomentLeavesOneWholeSetAndNothingOfTheRun) {
  ScratchFolder inputs;
  const fs::path input = inputs / "many.bin";
  WriteManyRecords(input);

  // Clean runs first: the shorter one's times spread the moments (the
  // first run of all reads the input from the disk), and their set is the
  // new one the others may leave.
  RunTimes clean{1e9, 0};
  for (int run = 0; run < 2; ++run) {
    EarlierSetScene scene;
    ToolProcess tool = StartTool({"-o", Utf8Name(scene.Out), Utf8Name(input)}, scene.Dir / "clean.log");
    RunTimes times;
    ASSERT_EQ(Watch(tool, scene.Out, nullptr, times), kExitOk) << ReadBytes(scene.Dir / "clean.log");
    if (times.Run < clean.Run) clean = times;
    std::string which;
    ExpectOneWholeSet(scene, which, kRecords);
    ASSERT_EQ(which, "new");
  }
  const uint32_t seed = Seed();
  std::printf("kill loop: seed %" PRIu32 " (IATSTUDY_KILL_SEED=%" PRIu32 " replays it); a clean run took %.0f ms, "
              "its install step %.2f ms\n",
              seed, seed, clean.Run, clean.Install);
  const std::vector<Moment> moments = Moments(seed, clean);
  Tally tally;
  for (size_t i = 0; i < moments.size(); ++i) {
    const bool byNextExport = i % 3 == 1;
    const std::string what = "kill " + std::to_string(i + 1) + " " + Describe(moments[i]) + ", then " +
                             (byNextExport ? "the next export" : "--recover");
    std::printf("kill loop: %s\n", what.c_str());
    std::fflush(stdout);
    SCOPED_TRACE(what + " (seed " + std::to_string(seed) + ")");
    KillAndRecover(input, moments[i], byNextExport, tally);
    if (HasFatalFailure()) return;
  }
  std::printf("kill loop: earlier set %d, new set %d (after --recover); ended before the kill %d; journal left %d\n",
              tally.Earlier, tally.New, tally.EndedFirst, tally.Journals);
}

}  // namespace
