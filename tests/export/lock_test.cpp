// The folder's lock against whatever may have its name: a run that ended
// never keeps the next one out, a running one always does, and anything
// that is no lock file is named in a message; never a wait. The tool runs
// as a process of its own here, under a time limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "export/export.h"
#include "export/output_set.h"
#include "export/safe_files.h"
#include "support.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

constexpr int kTimeLimitMs = 60000;  // a hang, not a slow machine
const char* const kOutputs[] = {"participants.csv", "trials.csv", "scores.csv"};

struct LockScene {
  ScratchFolder Dir;
  fs::path Out = Dir / "out";
  LockScene() {
    fs::create_directories(Out);
    RecordBuilder a(3);
    a.Next(1, {{'d', 600}});
    WriteRecords(Dir / "results.bin", {&a});
    for (const char* output : kOutputs) WriteBytes(Out / output, std::string("earlier ") + output);
  }
  fs::path Lock() const { return Out / kLockName; }
};

std::string OwnHost() {
  char host[256];
  sf::HostName(host, sizeof host);
  return host;
}

std::string HeldLockText(uint32_t pid) {
  return "iatstudy-export lock\npid " + std::to_string(pid) + "\nsince 1\nhost " + OwnHost() +
         "\nheld by the system\n";
}

struct LockCase {
  const char* Name;
  bool Posix;  // needs a FIFO or a link, which the Windows build's tests cannot make
  void (*Prepare)(const LockScene&);
  bool Succeeds;
  const char* Message;  // in the messages
};

const LockCase kLockCases[] = {
    {"an empty lock of a run killed before it wrote its text", false,
     [](const LockScene& s) { WriteBytes(s.Lock(), ""); }, true, "removed the stale lock"},
    {"the text of a run that ended, naming a process that runs (its id given again)", false,
     [](const LockScene& s) { WriteBytes(s.Lock(), HeldLockText(sf::ProcessId())); }, true,
     "removed the stale lock"},
    {"damaged text", false, [](const LockScene& s) { WriteBytes(s.Lock(), "\x01\x02garbage"); }, true,
     "it names no export, and none holds it"},
    {"a folder", false, [](const LockScene& s) { fs::create_directories(s.Lock() / "inside"); }, false,
     "is a folder, not an export's lock file"},
#ifndef _WIN32
    {"a FIFO", true, [](const LockScene& s) { ASSERT_EQ(mkfifo(s.Lock().c_str(), 0644), 0); }, false,
     "is a FIFO (a named pipe), not an export's lock file"},
    {"a dangling symbolic link", true,
     [](const LockScene& s) { fs::create_symlink(s.Dir / "nowhere", s.Lock()); }, false,
     "is a link (a symbolic link or junction), not an export's lock file"},
    {"a link to a file elsewhere", true,
     [](const LockScene& s) {
       WriteBytes(s.Dir / "victim", "victim bytes");
       fs::create_symlink(s.Dir / "victim", s.Lock());
     },
     false, "is a link"},
#endif
};

TEST(Lock, WhateverHasTheLocksNameGivesAnAnswerAndNeverAWait) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.Name);
    LockScene scene;
    c.Prepare(scene);
    const sf::Kind there = sf::KindOf(scene.Lock());
    ToolProcess tool = StartTool({"-o", Utf8Name(scene.Out), Utf8Name(scene.Dir / "results.bin")}, scene.Dir / "log");
    const int status = WaitToolFor(tool, kTimeLimitMs);
    const std::string log = ReadBytes(scene.Dir / "log");
    ASSERT_NE(status, kToolTimedOut) << "the export waited: " << log;
    EXPECT_NE(log.find(c.Message), std::string::npos) << log;
    EXPECT_EQ(log.find("process 0"), std::string::npos) << log;
    if (c.Succeeds) {
      EXPECT_EQ(status, kExitOk) << log;
      EXPECT_EQ(ReadTable(scene.Out / "participants.csv").Rows.size(), 1u);
      EXPECT_EQ(Listing(scene.Out).size(), 3u);  // the new set; no lock, temporary or earlier file
    } else {
      EXPECT_EQ(status, kExitWriteFailed) << log;
      EXPECT_NE(log.find("remove it and export again"), std::string::npos) << log;
      EXPECT_NE(log.find("nothing written"), std::string::npos) << log;
      // The earlier set and what was at the name, untouched (Listing would
      // open a FIFO and wait).
      for (const char* output : kOutputs) EXPECT_EQ(ReadBytes(scene.Out / output), std::string("earlier ") + output);
      EXPECT_EQ(sf::KindOf(scene.Lock()), there);
      EXPECT_EQ(std::distance(fs::directory_iterator(scene.Out), fs::directory_iterator()), 4);
    }
    if (fs::exists(scene.Dir / "victim")) {
      EXPECT_EQ(ReadBytes(scene.Dir / "victim"), "victim bytes");
    }
  }
}

// A running export holds the lock (here this test, through an open of its
// own, as another process's would): refused at once, naming it, with or
// without its text yet; free again the moment the holder lets go.
TEST(Lock, ALiveLockIsRefusedNamingItsHolderUntilItIsLetGo) {
  for (const bool withText : {true, false}) {
    SCOPED_TRACE(withText ? "with its text" : "before its text is written");
    LockScene scene;
    sf::HeldLock held;
    sf::Kind found;
    ASSERT_EQ(sf::TakeLock(scene.Lock(), held, found), sf::Locked::Yes);
    const std::string text = HeldLockText(sf::ProcessId());
    if (withText) {
      ASSERT_TRUE(sf::WriteLock(held, text.data(), text.size()));
    }
    const std::vector<std::string> args{"-o", Utf8Name(scene.Out), Utf8Name(scene.Dir / "results.bin")};
    ToolProcess refused = StartTool(args, scene.Dir / "log");
    const int status = WaitToolFor(refused, kTimeLimitMs);
    const std::string log = ReadBytes(scene.Dir / "log");
    ASSERT_NE(status, kToolTimedOut) << "the export waited: " << log;
    EXPECT_EQ(status, kExitWriteFailed) << log;
    const std::string expected = withText ? "another export (process " + std::to_string(sf::ProcessId()) + " on " +
                                                OwnHost() + ") is writing into"
                                          : "another export is writing into " + Utf8Name(scene.Out) +
                                                " (it holds the lock";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(ReadBytes(scene.Out / "trials.csv"), "earlier trials.csv");
    EXPECT_EQ(sf::KindOf(scene.Lock()), sf::Kind::File);  // still the holder's

    sf::ReleaseLock(scene.Lock(), held, false);  // as a killed run leaves it: the file stays
    ToolProcess next = StartTool(args, scene.Dir / "log2");
    EXPECT_EQ(WaitToolFor(next, kTimeLimitMs), kExitOk) << ReadBytes(scene.Dir / "log2");
    EXPECT_EQ(Listing(scene.Out).size(), 3u);
  }
}

}  // namespace
