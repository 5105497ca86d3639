// Interruptions while the export writes, and what runs that ended leave:
// an interrupted run removes its own temporary files and its lock before
// it ends, and the next run removes those of a run that was killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/files/safe_files.h"
#include "export/output/output_set.h"
#include "support.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

#ifndef _WIN32
// The signal comes from the file layer's seam at an exact operation, to
// the test build's own process, so every case meets the run where it means to.
TEST(Interrupt, ASignalLeavesOneWholeSetAndNothingOfTheRun) {
  struct Case {
    const char* Fault;
    const char* Named;
    bool NewSet;  // the install step had begun: it ends first
  };
  const Case cases[] = {
      {"write:3:sigint", "SIGINT (Ctrl+C)", false},
      {"write:3:sigterm", "SIGTERM", false},
      {"write:4:sighup", "SIGHUP (the terminal closed)", false},
      {"create:2:sigterm", "SIGTERM", false},
      {"rename:2:sigint", "SIGINT (Ctrl+C)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    EarlierSetScene folder;
    const auto before = Listing(folder.Out);
    ToolProcess tool = StartToolWithSeam(folder.Args(), {c.Fault, ""}, folder.Dir / "log");
    const int status = WaitToolFor(tool, 60000);
    const std::string log = ReadBytes(folder.Dir / "log");
    ASSERT_NE(status, kToolTimedOut) << log;
    EXPECT_EQ(status, -1) << "it should end by the signal: " << log;
    EXPECT_NE(log.find(std::string("interrupted by ") + c.Named + "; this run's temporary files and lock are removed"),
              std::string::npos)
        << log;
    if (c.NewSet) {
      EXPECT_NE(log.find("the new set had been put in place"), std::string::npos) << log;
      EXPECT_EQ(ReadTable(folder.Out / "participants.csv").Rows.size(), 2u);
      EXPECT_EQ(Listing(folder.Out).size(), std::size(kSetOutputs));  // no lock, temporary or earlier file
    } else {
      EXPECT_NE(log.find("nothing written"), std::string::npos) << log;
      EXPECT_EQ(Listing(folder.Out), before);
    }
  }
}
#endif

// A run killed in the middle left its lock (no longer held), temporary
// files, a moved-aside lock and an earlier file it had set aside. The next
// run removes the temporaries of that run, named in its message, keeps the
// earlier file and names it, and leaves other files alone.
TEST(Interrupt, TheNextRunRemovesTheTemporariesOfARunThatWasKilled) {
  EarlierSetScene folder;
  ScratchFolder tool;
  const uint32_t ended = EndedProcessId(tool / "version.txt");
  ASSERT_NE(ended, 0u);
  char host[256];
  sf::HostName(host, sizeof host);
  WriteBytes(folder.Out / kLockName, "iatstudy-export lock\npid " + std::to_string(ended) + "\nsince 1\nhost " + host +
                                         "\nheld by the system\n");
  const std::string pid = std::to_string(ended);
  const std::vector<std::string> leftovers = {"participants.csv." + pid + "-1.part", "trials.csv." + pid + "-2.part",
                                              std::string(kLockName) + "." + pid + "-7.stale"};
  for (const std::string& name : leftovers) WriteBytes(folder.Out / name, "half");
  const std::string aside = "scores.csv." + pid + "-5.old";
  const std::vector<std::string> others = {aside, "trials.csv.99999-1.part", "notes." + pid + "-1.part.txt",
                                           "scores.csv." + pid + "1-4.part"};
  for (const std::string& name : others) WriteBytes(folder.Out / name, "keep");

  const RunResult run = RunTool(folder.Args());
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(fs::exists(folder.Out / name)) << name;
    EXPECT_NE(run.Err.find(name), std::string::npos) << name << run.Err;
  }
  EXPECT_NE(run.Err.find("removed the temporary files of that export (process " + pid + ")"), std::string::npos)
      << run.Err;
  for (const std::string& name : others) EXPECT_EQ(ReadBytes(folder.Out / name), "keep") << name;
  EXPECT_NE(run.Err.find("kept " + aside + " of that export"), std::string::npos) << run.Err;
  EXPECT_EQ(Listing(folder.Out).size(), std::size(kSetOutputs) + others.size());
}

}  // namespace
