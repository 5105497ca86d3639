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
#include "export/files/safe_files.h"
#include "export/output/output_set.h"
#include "support.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

fs::path LockOf(const EarlierSetScene& s) { return s.Out / kLockName; }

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
  void (*Prepare)(const EarlierSetScene&);
  bool Succeeds;
  const char* Message;  // in the messages
};

const LockCase kLockCases[] = {
    {"an empty lock of a run killed before it wrote its text", false,
     [](const EarlierSetScene& s) { WriteBytes(LockOf(s), ""); }, true, "removed the stale lock"},
    {"the text of a run that ended, naming a process that runs (its id given again)", false,
     [](const EarlierSetScene& s) { WriteBytes(LockOf(s), HeldLockText(sf::ProcessId())); }, true,
     "removed the stale lock"},
    {"damaged text", false, [](const EarlierSetScene& s) { WriteBytes(LockOf(s), "\x01\x02garbage"); }, true,
     "it names no export, and none holds it"},
    {"a folder", false, [](const EarlierSetScene& s) { fs::create_directories(LockOf(s) / "inside"); }, false,
     "is a folder, not an export's lock file"},
#ifndef _WIN32
    {"a FIFO", true, [](const EarlierSetScene& s) { ASSERT_EQ(mkfifo(LockOf(s).c_str(), 0644), 0); }, false,
     "is a FIFO (a named pipe), not an export's lock file"},
    {"a dangling symbolic link", true,
     [](const EarlierSetScene& s) { fs::create_symlink(s.Dir / "nowhere", LockOf(s)); }, false,
     "is a link (a symbolic link or junction), not an export's lock file"},
    {"a link to a file elsewhere", true,
     [](const EarlierSetScene& s) {
       WriteBytes(s.Dir / "victim", "victim bytes");
       fs::create_symlink(s.Dir / "victim", LockOf(s));
     },
     false, "is a link"},
#endif
};

TEST(Lock, WhateverHasTheLocksNameGivesAnAnswerAndNeverAWait) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.Name);
    EarlierSetScene scene;
    c.Prepare(scene);
    const sf::Kind there = sf::KindOf(LockOf(scene));
    ToolProcess tool = StartTool(scene.Args(), scene.Dir / "log");
    const int status = WaitToolFor(tool, kNeverWaitsMs);
    const std::string log = ReadBytes(scene.Dir / "log");
    ASSERT_NE(status, kToolTimedOut) << "the export waited: " << log;
    EXPECT_NE(log.find(c.Message), std::string::npos) << log;
    EXPECT_EQ(log.find("process 0"), std::string::npos) << log;
    if (c.Succeeds) {
      EXPECT_EQ(status, kExitOk) << log;
      EXPECT_EQ(ReadTable(scene.Out / "participants.csv").Rows.size(), 2u);
      EXPECT_EQ(Listing(scene.Out).size(), std::size(kSetOutputs));  // the new set; no lock, temporary or earlier file
    } else {
      EXPECT_EQ(status, kExitWriteFailed) << log;
      EXPECT_NE(log.find("remove it and export again"), std::string::npos) << log;
      EXPECT_NE(log.find("nothing written"), std::string::npos) << log;
      // The earlier set and what was at the name, untouched (Listing would
      // open a FIFO and wait).
      EXPECT_TRUE(scene.EarlierSetKept());
      EXPECT_EQ(sf::KindOf(LockOf(scene)), there);
      EXPECT_EQ(std::distance(fs::directory_iterator(scene.Out), fs::directory_iterator()),
                static_cast<std::ptrdiff_t>(std::size(kSetOutputs)) + 1);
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
    EarlierSetScene scene;
    sf::HeldLock held;
    sf::Kind found;
    ASSERT_EQ(sf::TakeLock(LockOf(scene), held, found), sf::Locked::Yes);
    const std::string text = HeldLockText(sf::ProcessId());
    if (withText) {
      ASSERT_TRUE(sf::WriteLock(held, text.data(), text.size()));
    }
    const std::vector<std::string> args = scene.Args();
    ToolProcess refused = StartTool(args, scene.Dir / "log");
    const int status = WaitToolFor(refused, kNeverWaitsMs);
    const std::string log = ReadBytes(scene.Dir / "log");
    ASSERT_NE(status, kToolTimedOut) << "the export waited: " << log;
    EXPECT_EQ(status, kExitWriteFailed) << log;
    const std::string expected = withText ? "another export (process " + std::to_string(sf::ProcessId()) + " on " +
                                                OwnHost() + ") is writing into"
                                          : "another export is writing into " + Utf8Name(scene.Out) +
                                                " (it holds the lock";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_TRUE(scene.EarlierSetKept());
    EXPECT_EQ(sf::KindOf(LockOf(scene)), sf::Kind::File);  // still the holder's

    sf::ReleaseLock(LockOf(scene), held, false);  // as a killed run leaves it: the file stays
    ToolProcess next = StartTool(args, scene.Dir / "log2");
    EXPECT_EQ(WaitToolFor(next, kNeverWaitsMs), kExitOk) << ReadBytes(scene.Dir / "log2");
    EXPECT_EQ(Listing(scene.Out).size(), std::size(kSetOutputs)) << "the new set, nothing else";
  }
}

}  // namespace
