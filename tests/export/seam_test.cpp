// The file layer's seam belongs to the test build of the tool
// (iatstudy-export-faults): it arms the seam from its environment, says so
// on its messages, and refuses to run on a malformed setting, naming it.
// The released tool reads neither variable: it exports as always.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "export/export.h"
#include "support.h"

namespace {

struct SeamCase {
  Seam Setting;
  int Status;        // the test build's exit status
  const char* Said;  // in its messages
};

const SeamCase kSeamCases[] = {
    {{"bogus", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"bogus\" is not OP:K:ACTION"},
    {{"append:1:fail", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"append:1:fail\" is not OP:K:ACTION"},
    {{"WRITE:1:FAIL", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"WRITE:1:FAIL\" is not OP:K:ACTION"},
    {{"write::fail", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write::fail\" is not OP:K:ACTION"},
    {{"write:0:fail", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:0:fail\" is not OP:K:ACTION"},
    {{"write:-1:fail", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:-1:fail\" is not OP:K:ACTION"},
    {{"write:1x:fail", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:1x:fail\" is not OP:K:ACTION"},
    {{"write:1:explode", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:1:explode\" is not OP:K:ACTION"},
    {{"write:1:fail:2", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:1:fail:2\" is not OP:K:ACTION"},
    {{"write:99999999999999999999:fail", ""}, kExitRefused, "is not OP:K:ACTION"},
    {{"", "ntfs"}, kExitRefused, "IATSTUDY_EXPORT_FILE_SYSTEM=\"ntfs\" "},
    {{"write:1:fail", "ntfs"}, kExitRefused, "IATSTUDY_EXPORT_FILE_SYSTEM=\"ntfs\" "},
    {{"write:1:fail", ""}, kExitWriteFailed, "test seam armed: IATSTUDY_EXPORT_FAULT=write:1:fail"},
    {{"write:1:fail-onward", ""}, kExitWriteFailed, "test seam armed: IATSTUDY_EXPORT_FAULT=write:1:fail-onward"},
    {{"rename:1000000:kill", ""}, kExitOk, "test seam armed: IATSTUDY_EXPORT_FAULT=rename:1000000:kill"},
#ifdef _WIN32
    // Only the POSIX layer meets a choice of file systems; SIGHUP is POSIX's.
    {{"", "fat"}, kExitRefused, "IATSTUDY_EXPORT_FILE_SYSTEM=\"fat\" cannot be pretended on Windows"},
    {{"write:1:sighup", ""}, kExitRefused, "IATSTUDY_EXPORT_FAULT=\"write:1:sighup\" is not OP:K:ACTION"},
#else
    {{"", "fat"}, kExitOk, "test seam armed: IATSTUDY_EXPORT_FILE_SYSTEM=fat"},
    {{"", "fat-without-noreplace"}, kExitOk, "test seam armed: IATSTUDY_EXPORT_FILE_SYSTEM=fat-without-noreplace"},
#endif
};

TEST(Seam, TheTestBuildRefusesAMalformedSettingAndSaysWhatItArms) {
  // A refused run changes nothing, so those share one folder.
  EarlierSetScene refusedScene;
  const auto before = Listing(refusedScene.Out);
  for (const SeamCase& c : kSeamCases) {
    SCOPED_TRACE("IATSTUDY_EXPORT_FAULT=" + c.Setting.Fault + " IATSTUDY_EXPORT_FILE_SYSTEM=" + c.Setting.FileSystem);
    const bool refused = c.Status == kExitRefused;
    std::optional<EarlierSetScene> armedScene;
    if (!refused) armedScene.emplace();
    const EarlierSetScene& scene = refused ? refusedScene : *armedScene;
    ToolProcess tool = StartToolWithSeam(scene.Args(), c.Setting, scene.Dir / "log");
    const int status = WaitToolFor(tool, 60000);
    const std::string log = ReadBytes(scene.Dir / "log");
    EXPECT_EQ(status, c.Status) << log;
    EXPECT_NE(log.find(c.Said), std::string::npos) << log;
    if (refused) {
      EXPECT_NE(log.find("; nothing done"), std::string::npos) << log;
      EXPECT_EQ(log.find("test seam armed"), std::string::npos) << "armed although refused: " << log;
      EXPECT_EQ(Listing(scene.Out), before) << log;
    } else if (c.Status == kExitOk) {
      std::string which;
      ExpectOneWholeSet(scene, which);
      EXPECT_EQ(which, "new") << log;
    }
  }
}

// Set as the test build would be armed to fail every write and to meet
// FAT, the released tool exports as always and says nothing of a seam.
TEST(Seam, TheReleasedToolReadsNoneOfItsSettings) {
  EarlierSetScene scene;
  ToolProcess tool =
      StartBuild(IATSTUDY_EXPORT_TOOL, scene.Args(), {"write:1:fail-onward", "fat"}, scene.Dir / "log");
  const int status = WaitToolFor(tool, 60000);
  const std::string log = ReadBytes(scene.Dir / "log");
  EXPECT_EQ(status, kExitOk) << log;
  EXPECT_EQ(log.find("IATSTUDY_EXPORT"), std::string::npos) << log;
  EXPECT_EQ(log.find("seam"), std::string::npos) << log;
  std::string which;
  ExpectOneWholeSet(scene, which);
  EXPECT_EQ(which, "new") << log;
}

// Unarmed, the test build says nothing of its seam and exports as the
// released tool does.
TEST(Seam, TheTestBuildUnarmedSaysNothingOfIt) {
  EarlierSetScene scene;
  ToolProcess tool = StartBuild(IATSTUDY_EXPORT_FAULTS_TOOL, scene.Args(), {}, scene.Dir / "log");
  const int status = WaitToolFor(tool, 60000);
  const std::string log = ReadBytes(scene.Dir / "log");
  EXPECT_EQ(status, kExitOk) << log;
  EXPECT_EQ(log.find("seam"), std::string::npos) << log;
  std::string which;
  ExpectOneWholeSet(scene, which);
  EXPECT_EQ(which, "new") << log;
}

}  // namespace
