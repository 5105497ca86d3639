// Every file operation of a run, made to fail and, separately, to end the
// process right there (the file layer's fault seam): afterwards --recover
// leaves exactly the earlier set or exactly the new one, and no temporary,
// journal or lock of the run; --verify agrees, before the recovery and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/files/file_faults.h"
#include "export/files/safe_files.h"
#include "export/output/output_set.h"
#include "support.h"

namespace fs = std::filesystem;
namespace ff = file_faults;

namespace {

constexpr int kTimeLimitMs = 60000;

// Whether the folder holds exactly one whole set and nothing else, judged
// from its files alone.
bool HoldsOneWholeSet(const EarlierSetScene& scene) {
  const auto listing = Listing(scene.Out);
  if (listing.size() != std::size(kSetOutputs)) return false;
  for (const char* name : kSetOutputs) {
    if (listing.count(name) == 0) return false;
  }
  return scene.EarlierSetKept() || NewSetIn(scene.Out);
}

// --verify says what the folder's files say.
void ExpectVerifyAgrees(const EarlierSetScene& scene, const char* when) {
  SCOPED_TRACE(when);
  const bool whole = HoldsOneWholeSet(scene);
  const RunResult verify = RunTool({"--verify", Utf8Name(scene.Out)});
  EXPECT_EQ(verify.Status, whole ? kExitOk : kExitNotWhole) << verify.Out << verify.Err;
}

// How often a clean run into a folder with an earlier set meets `op`.
uint64_t OperationsOfACleanRun(ff::Op op) {
  EarlierSetScene scene;
  ff::Arm(op, ~uint64_t{0}, ff::Action::Fail);
  const RunResult run = RunTool(scene.Args());
  const uint64_t count = ff::Count(op);
  ff::Disarm();
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  return count;
}

// The tool's runs are the test build's, pretending the file system `fileSystem`
// (empty: the one there is) as the in-process runs do.
std::string Recovered(const EarlierSetScene& scene, const std::string& fileSystem, int& status) {
  ToolProcess recover = StartToolWithSeam({"--recover", Utf8Name(scene.Out)}, {"", fileSystem}, scene.Dir / "recover.log");
  status = WaitToolFor(recover, kTimeLimitMs);
  return ReadBytes(scene.Dir / "recover.log");
}

void EveryOperationFailingOrKilledLeavesOneWholeSet(const std::string& fileSystem = "") {
  for (int o = 0; o < static_cast<int>(ff::Op::Count); ++o) {
    const auto op = static_cast<ff::Op>(o);
    const uint64_t operations = OperationsOfACleanRun(op);
    EXPECT_GT(operations, 0u) << ff::kOpNames[o];
    for (uint64_t k = 1; k <= operations; ++k) {
      SCOPED_TRACE(std::string(ff::kOpNames[o]) + " " + std::to_string(k));
      {
        SCOPED_TRACE("fails");
        EarlierSetScene scene;
        ff::Arm(op, k, ff::Action::Fail);
        const RunResult run = RunTool(scene.Args());
        ff::Disarm();
        ExpectVerifyAgrees(scene, "before the recovery");
        int status = 0;
        const std::string log = Recovered(scene, fileSystem, status);
        EXPECT_EQ(status, kExitOk) << run.Err << log;
        std::string which;
        ExpectOneWholeSet(scene, which);
        ExpectVerifyAgrees(scene, "after the recovery");
        // A run that said it wrote its set did; one that said it did not, did not.
        if (run.Status == kExitOk) {
          EXPECT_EQ(which, "new") << run.Err;
        } else {
          EXPECT_EQ(which, "earlier") << run.Err;
          EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
        }
      }
      {
        SCOPED_TRACE("killed");
        EarlierSetScene scene;
        const std::string fault = std::string(ff::kOpNames[o]) + ":" + std::to_string(k) + ":kill";
        ToolProcess tool = StartToolWithSeam(scene.Args(), {fault, fileSystem}, scene.Dir / "log");
        const int killed = WaitToolFor(tool, kTimeLimitMs);
        ASSERT_NE(killed, kToolTimedOut);
        EXPECT_NE(killed, kExitOk) << "not killed: " << ReadBytes(scene.Dir / "log");
        ExpectVerifyAgrees(scene, "before the recovery");
        int status = 0;
        const std::string log = Recovered(scene, fileSystem, status);
        EXPECT_EQ(status, kExitOk) << log;
        std::string which;
        ExpectOneWholeSet(scene, which);
        ExpectVerifyAgrees(scene, "after the recovery");
      }
    }
  }
}

TEST(Crash, EveryOperationFailingOrKilledLeavesOneWholeSet) { EveryOperationFailingOrKilledLeavesOneWholeSet(); }

#ifndef _WIN32
// FAT (a USB stick) has no hard links: the earlier files are set aside by
// moving them (rename without replacing, or a check and a rename), so the
// folder lacks them until the new ones are in place. No FAT can be mounted
// here; the file layer is made to meet FAT's refusals instead.
TEST(Crash, WithoutHardLinksEveryOperationFailingOrKilledLeavesOneWholeSet) {
  for (const ff::FileSystem system : {ff::FileSystem::Fat, ff::FileSystem::FatWithoutNoReplace}) {
    const char* name = ff::kFileSystemNames[static_cast<int>(system)];
    SCOPED_TRACE(name);
    ff::Pretend(system);
    // Set aside, a file moves to its second name, and never over a name
    // that is taken.
    ScratchFolder dir;
    WriteBytes(dir / "a", "a");
    WriteBytes(dir / "taken", "taken");
    EXPECT_FALSE(safe_files::SetAside(dir / "a", dir / "taken"));
    EXPECT_TRUE(safe_files::SetAside(dir / "a", dir / "b"));
    EXPECT_EQ(Listing(dir.Path()), (std::map<std::string, std::string>{{"b", "a"}, {"taken", "taken"}}));

    EveryOperationFailingOrKilledLeavesOneWholeSet(name);
    ff::Pretend(ff::FileSystem::HardLinks);
  }
}
#endif

}  // namespace
