// manifest.txt, the set identity report.html shows, and --verify: a folder
// whose files match its manifest holds one whole set, and --verify finds
// every way one can fall short of that, changing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/files/safe_files.h"
#include "export/files/sha256.h"
#include "export/output/manifest.h"
#include "export/output/output_set.h"
#include "export/output/verify.h"
#include "support.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

// A folder `out` holding a whole set with the page, made from two records,
// and a folder `other` holding another (one record).
struct SetScene : EarlierSetScene {
  fs::path Other = Dir / "other";
  SetScene() {
    fs::create_directories(Other);
    Export(Out, "results.bin", true);
    Export(Other, "earlier.bin", true);
  }
  void Export(const fs::path& folder, const char* input, bool report) const {
    std::vector<std::string> args = {"-o", Utf8Name(folder), Utf8Name(Dir / input)};
    if (report) args.insert(args.begin(), "--report");
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
  }
  RunResult Verify() const { return RunTool({"--verify", Utf8Name(Out)}); }
};

std::string SetLineOf(const std::string& manifest) {
  const size_t at = manifest.rfind("\nset ");
  return at == std::string::npos ? "" : manifest.substr(at + 5, 64);
}

void FlipByte(const fs::path& file, size_t at) {
  std::string bytes = ReadBytes(file);
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  WriteBytes(file, bytes);
}

// Rewrites the manifest's output lines by hand and gives it the set line
// they make, as someone covering up an edit would.
void EditOutputLines(const SetScene& s, const std::function<void(std::vector<std::string>&)>& edit) {
  const std::string text = ReadBytes(s.Out / "manifest.txt");
  std::string head, setLine;
  std::vector<std::string> outputs;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("output ")) {
      outputs.push_back(line);
    } else if (!line.starts_with("set ")) {
      head += line + "\n";
    }
  }
  edit(outputs);
  std::string lines, tableLines;
  for (const std::string& line : outputs) {
    lines += line + "\n";
    if (!line.ends_with(" report.html")) tableLines += line + "\n";
  }
  WriteBytes(s.Out / "manifest.txt", head + lines + "set " + Sha256Hex(tableLines) + "\n");
}

size_t LineNaming(const std::vector<std::string>& outputs, const std::string& name) {
  for (size_t o = 0; o < outputs.size(); ++o) {
    if (outputs[o].ends_with(" " + name)) return o;
  }
  ADD_FAILURE() << "no output line names " << name;
  return 0;
}

// Deletes an output and its line, as if the set never had it.
void LeaveOut(const SetScene& s, const std::string& name) {
  EditOutputLines(s, [&](std::vector<std::string>& outputs) {
    outputs.erase(outputs.begin() + static_cast<std::ptrdiff_t>(LineNaming(outputs, name)));
  });
  fs::remove(s.Out / name);
}

#ifndef _WIN32
// Moves `name` out of the folder and leaves a symbolic link to it there:
// the same bytes, reached through a link.
void LinkFromOutside(const SetScene& s, const std::string& name) {
  fs::rename(s.Out / name, s.Dir / ("outside-" + name));
  fs::create_symlink(s.Dir / ("outside-" + name), s.Out / name);
}
#endif

void ReplaceByFolder(const fs::path& path) {
  fs::remove(path);
  fs::create_directories(path / "inside");
}

struct VerifyCase {
  const char* Name;
  std::function<void(const SetScene&)> Prepare;
  int Status;
  const char* Finding;  // a line --verify must print
};

const VerifyCase kVerifyCases[] = {
    {"the whole set", [](const SetScene&) {}, kExitOk, "holds one whole set: 7 files as manifest.txt names them"},
    {"a changed byte in one output", [](const SetScene& s) { FlipByte(s.Out / "trials.csv", 40); }, kExitNotWhole,
     "trials.csv differs from what manifest.txt says"},
    {"an output one byte longer",
     [](const SetScene& s) { WriteBytes(s.Out / "scores.csv", ReadBytes(s.Out / "scores.csv") + "x"); },
     kExitNotWhole, "scores.csv has "},
    {"a missing output", [](const SetScene& s) { fs::remove(s.Out / "psychometrics.csv"); }, kExitNotWhole,
     "psychometrics.csv is missing"},
    {"an extra temporary", [](const SetScene& s) { WriteBytes(s.Out / "participants.csv.4242-1.part", "half"); },
     kExitNotWhole, "participants.csv.4242-1.part is a temporary file of an export (process 4242)"},
    {"an earlier output set aside", [](const SetScene& s) { WriteBytes(s.Out / "scores.csv.4242-3.old", "old"); },
     kExitNotWhole, "scores.csv.4242-3.old is an earlier output set aside"},
    {"a journal present", [](const SetScene& s) { WriteBytes(s.Out / kJournalName, "iatstudy-export journal\n"); },
     kExitNotWhole, ".iatstudy-export.journal: an export stopped in the middle"},
    {"no manifest: a set from before manifests",
     [](const SetScene& s) {
       fs::remove(s.Out / "manifest.txt");
       fs::remove(s.Out / "report.html");
     },
     kExitNotWhole, "there is no manifest.txt"},
    {"the manifest of another set",
     [](const SetScene& s) { WriteBytes(s.Out / "manifest.txt", ReadBytes(s.Other / "manifest.txt")); },
     kExitNotWhole, "participants.csv has "},
    {"the page of another set",
     [](const SetScene& s) { WriteBytes(s.Out / "report.html", ReadBytes(s.Other / "report.html")); },
     kExitNotWhole, "report.html shows the set "},
    {"a page left from an export with one, beside a set without",
     [](const SetScene& s) { s.Export(s.Out, "results.bin", false); }, kExitNotWhole,
     "report.html is not part of the set manifest.txt describes"},
    {"a set identity changed by hand",
     [](const SetScene& s) {
       std::string text = ReadBytes(s.Out / "manifest.txt");
       const std::string id = SetLineOf(text);
       text.replace(text.rfind(id), 64, std::string(64, 'a'));
       WriteBytes(s.Out / "manifest.txt", text);
     },
     kExitNotWhole, "which its outputs do not have"},
    {"a manifest naming a file outside the folder",
     [](const SetScene& s) {
       std::string text = ReadBytes(s.Out / "manifest.txt");
       const size_t name = text.find(" participants.csv\n");
       text.replace(name + 1, 16, "../results.bin");
       WriteBytes(s.Out / "manifest.txt", text);
     },
     kExitNotWhole, "manifest.txt names ../results.bin, which is not a file in the folder"},
    {"a manifest cut short",
     [](const SetScene& s) {
       const std::string text = ReadBytes(s.Out / "manifest.txt");
       WriteBytes(s.Out / "manifest.txt", text.substr(0, text.size() / 2));
     },
     kExitNotWhole, "manifest.txt is not a whole manifest"},
    {"the lock of an export that ended",
     [](const SetScene& s) { WriteBytes(s.Out / kLockName, "iatstudy-export lock\npid 4242\nsince 1\nhost elsewhere\n"); },
     kExitNotWhole, "is the lock of an export (process 4242 on elsewhere) that ended without finishing"},
    {"participants.csv named twice and trials.csv left out (deleted, the set line made again)",
     [](const SetScene& s) {
       EditOutputLines(s, [](std::vector<std::string>& outputs) {
         outputs[LineNaming(outputs, "trials.csv")] = outputs[LineNaming(outputs, "participants.csv")];
       });
       fs::remove(s.Out / "trials.csv");
     },
     kExitNotWhole, "names the output participants.csv a second time"},
    {"trials.csv left out (deleted, the set line made again)", [](const SetScene& s) { LeaveOut(s, "trials.csv"); },
     kExitNotWhole, "manifest.txt does not describe a whole set: it does not name trials.csv"},
    {"the page of an export with --report left out (deleted)", [](const SetScene& s) { LeaveOut(s, "report.html"); },
     kExitNotWhole, "it does not name report.html, which an export with --report writes"},
    {"a format line with more after its number",
     [](const SetScene& s) {
       std::string text = ReadBytes(s.Out / "manifest.txt");
       text.insert(text.find('\n'), "junk");
       WriteBytes(s.Out / "manifest.txt", text);
     },
     kExitNotWhole, "\"iatstudy-export manifest, format 1junk\" names no format number"},
    {"a folder at an output's name", [](const SetScene& s) { ReplaceByFolder(s.Out / "scores.csv"); }, kExitNotWhole,
     "scores.csv is a folder, not a file an export writes"},
    {"a folder at the manifest's name", [](const SetScene& s) { ReplaceByFolder(s.Out / "manifest.txt"); },
     kExitNotWhole, "manifest.txt is a folder, not a file an export writes"},
    {"a folder at the lock's name", [](const SetScene& s) { ReplaceByFolder(s.Out / kLockName); }, kExitNotWhole,
     ".iatstudy-export.lock is a folder, not an export's lock file"},
#ifndef _WIN32
    {"the manifest a symbolic link to itself moved out of the folder",
     [](const SetScene& s) { LinkFromOutside(s, "manifest.txt"); }, kExitNotWhole,
     "manifest.txt is a link (a symbolic link or junction), not a file an export writes"},
    {"an output a symbolic link to itself moved out of the folder",
     [](const SetScene& s) { LinkFromOutside(s, "trials.csv"); }, kExitNotWhole,
     "trials.csv is a link (a symbolic link or junction), not a file an export writes"},
#endif
};

TEST(Verify, FindsEveryWayAFolderFallsShortOfOneWholeSetAndChangesNothing) {
  for (const VerifyCase& c : kVerifyCases) {
    SCOPED_TRACE(c.Name);
    SetScene scene;
    c.Prepare(scene);
    const auto before = Listing(scene.Out);
    const RunResult verify = scene.Verify();
    EXPECT_EQ(verify.Status, c.Status) << verify.Out << verify.Err;
    EXPECT_NE(verify.Out.find(c.Finding), std::string::npos) << verify.Out;
    EXPECT_EQ(verify.Out.find("does not hold one whole set") != std::string::npos, c.Status != kExitOk) << verify.Out;
    // No finding gives a reason the system never gave (the text of error 0).
    for (const char* noError : {": Success", "completed successfully"}) {
      EXPECT_EQ(verify.Out.find(noError), std::string::npos) << verify.Out;
    }
    EXPECT_EQ(Listing(scene.Out), before);
  }
}

// An export writing into the folder holds its lock: --verify says so and
// leaves the lock to it.
TEST(Verify, SaysWhenAnExportIsWritingIntoTheFolder) {
  SetScene scene;
  sf::HeldLock held;
  sf::Kind found;
  ASSERT_EQ(sf::TakeLock(scene.Out / kLockName, held, found), sf::Locked::Yes);
  const std::string text = "iatstudy-export lock\npid 4243\nsince 1\nhost here\nheld by the system\n";
  ASSERT_TRUE(sf::WriteLock(held, text.data(), text.size()));
  const RunResult verify = scene.Verify();
  EXPECT_EQ(verify.Status, kExitNotWhole) << verify.Out;
  EXPECT_NE(verify.Out.find("an export (process 4243 on here) is writing into the folder now"), std::string::npos)
      << verify.Out;
  EXPECT_EQ(sf::ProbeLock(scene.Out / kLockName), sf::LockState::Held);
  sf::ReleaseLock(scene.Out / kLockName, held, true);
  EXPECT_EQ(scene.Verify().Status, kExitOk);
}

TEST(Verify, RefusesWhatIsNotOneFolder) {
  SetScene scene;
  const std::string out = Utf8Name(scene.Out), input = Utf8Name(scene.Dir / "results.bin");
  const std::vector<std::vector<std::string>> refused = {
      {"--verify"},
      {"--verify", input},
      {"--verify", Utf8Name(scene.Dir / "nowhere")},
      {"--verify", out, input},
      {"--report", "--verify", out},
      {"--verify", out, "--recover", out},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args.back());
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.Status, kExitRefused) << run.Out << run.Err;
  }
}

// Killed at each rename of its install step, a run leaves its new manifest
// in the folder only once every file it names is in place, so a manifest
// that matches its files is one whole set; until then the earlier manifest
// stays (POSIX) or there is none (Windows, where the earlier files are
// moved aside).
TEST(Manifest, IsPutInPlaceAfterEveryFileItNames) {
  bool newFilesBeforeTheManifest = false;
  for (int k = 1, status = -1; status != kExitOk && k < 30; ++k) {
    SCOPED_TRACE(k);
    EarlierSetScene scene;
    ToolProcess tool = StartToolWithSeam(scene.Args(), {"rename:" + std::to_string(k) + ":kill", ""}, scene.Dir / "log");
    status = WaitToolFor(tool, 60000);
    ASSERT_NE(status, kToolTimedOut);
    const fs::path manifest = scene.Out / "manifest.txt";
    const bool newManifest = fs::exists(manifest) && ReadBytes(manifest) != scene.Earlier.at("manifest.txt");
    if (!newManifest) {
      for (const char* name : kCsvOutputs) {
        const bool replaced = fs::exists(scene.Out / name) && ReadBytes(scene.Out / name) != scene.Earlier.at(name);
        newFilesBeforeTheManifest = newFilesBeforeTheManifest || replaced;
      }
      continue;
    }
    Manifest m;
    std::string problem;
    ASSERT_TRUE(ParseManifest(ReadBytes(manifest), m, problem)) << problem;
    for (const FileDigest& output : m.Outputs) {
      EXPECT_EQ(Sha256Hex(ReadBytes(scene.Out / output.Name)), output.Sha256) << output.Name;
    }
  }
  EXPECT_TRUE(newFilesBeforeTheManifest) << "no kill fell between the renames";
}

// The lines of a text, without their ends (CR LF from a Windows console).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (lines.back().ends_with('\r')) lines.back().pop_back();
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// What the manifest says of each file is what the file holds, read here
// with the digest alone; the identity is the documented digest of the
// tables' lines, and the page shows it.
TEST(Manifest, DescribesEveryFileOfTheSetAndThePageShowsItsIdentity) {
  ScratchFolder dir;
  RecordBuilder a(3), b(4);
  a.Next(1, {{'d', 600}});
  b.Next(1, {{'k', 650}});
  WriteRecords(dir / "results.bin", {&a, &b});
  const std::string input = Utf8Name(dir / "results.bin"), out = Utf8Name(dir.Path());
  const std::string before = UtcTimeText(std::time(nullptr));
  const RunResult run = RunTool({"--keep-fast", "--report", "-o", out, "--max-error-rate", "20", input});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string after = UtcTimeText(std::time(nullptr));

  const std::string text = ReadBytes(dir / "manifest.txt");
  Manifest m;
  std::string problem;
  ASSERT_TRUE(ParseManifest(text, m, problem)) << problem;
  EXPECT_EQ(Lines(text)[0], "iatstudy-export manifest, format 1");
  EXPECT_TRUE(m.Tool.starts_with("iatstudy-export (iatstudy) ")) << m.Tool;
  EXPECT_GE(m.Time, before);
  EXPECT_LE(m.Time, after);
  EXPECT_EQ(m.Options, (std::vector<std::string>{"--keep-fast", "--report", "-o " + out, "--max-error-rate 20"}));
  ASSERT_EQ(m.Inputs.size(), 1u);
  EXPECT_EQ(m.Inputs[0].Name, input);
  EXPECT_EQ(m.Inputs[0].Size, fs::file_size(dir / "results.bin"));
  EXPECT_EQ(m.Inputs[0].Sha256, Sha256Hex(ReadBytes(dir / "results.bin")));
  std::vector<std::string> names(std::begin(kCsvOutputs), std::end(kCsvOutputs));
  names.push_back(kDataPackageName);
  names.push_back(kReportName);
  ASSERT_EQ(m.Outputs.size(), names.size());
  std::string tableLines;
  for (size_t o = 0; o < names.size(); ++o) {
    SCOPED_TRACE(names[o]);
    EXPECT_EQ(m.Outputs[o].Name, names[o]);
    const std::string bytes = ReadBytes(dir / names[o]);
    EXPECT_EQ(m.Outputs[o].Size, bytes.size());
    EXPECT_EQ(m.Outputs[o].Sha256, Sha256Hex(bytes));
    const std::string line = "output " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes) + " " + names[o];
    EXPECT_NE(text.find(line + "\n"), std::string::npos);
    if (names[o] != "report.html") tableLines += line + "\n";
  }
  EXPECT_EQ(m.SetId, Sha256Hex(tableLines));
  EXPECT_TRUE(text.ends_with("set " + m.SetId + "\n"));

  const std::string page = ReadBytes(dir / "report.html");
  EXPECT_EQ(SetIdOfPage(page), m.SetId);
  const size_t block = page.find("id=\"set-identity\"");
  ASSERT_NE(block, std::string::npos);
  const std::string identity = page.substr(block, page.find("</div>", block) - block);
  EXPECT_NE(identity.find("from 1 results file."), std::string::npos) << identity;
  EXPECT_NE(identity.find(m.Time.substr(0, 10) + " " + m.Time.substr(11, 8) + " UTC"), std::string::npos) << identity;
  EXPECT_NE(identity.find(m.Tool), std::string::npos) << identity;
  EXPECT_LT(block, page.find("<nav>")) << "under the title";
}

// The executable writes its own version and commit, as --version prints them.
TEST(Manifest, NamesTheToolAsVersionPrintsIt) {
  ScratchFolder dir;
  RecordBuilder a(1);
  a.Next(1, {{'d', 600}});
  WriteRecords(dir / "results.bin", {&a});
  ToolProcess version = StartTool({"--version"}, dir / "version.txt");
  ASSERT_EQ(WaitTool(version), 0);
  ToolProcess tool = StartTool({Utf8Name(dir / "results.bin")}, dir / "log");
  ASSERT_EQ(WaitTool(tool), kExitOk) << ReadBytes(dir / "log");
  const std::vector<std::string> printed = Lines(ReadBytes(dir / "version.txt"));
  const std::vector<std::string> manifest = Lines(ReadBytes(dir / "manifest.txt"));
  ASSERT_GE(printed.size(), 2u);
  ASSERT_GE(manifest.size(), 3u);
  EXPECT_EQ(manifest[1], "tool " + printed[0]);
  EXPECT_EQ(manifest[2], printed[1]);
}

TEST(Manifest, KeepsAnyNameOnItsLineAndReadsItBack) {
  Manifest m;
  m.Tool = "iatstudy-export (iatstudy) 1.2.3";
  m.Commit = "0123abcd";
  m.Time = "2026-12-13T23:45:01Z";
  m.Options = {"-o C:\\Study\\analysis 100%", "--report"};
  m.Inputs = {{"C:\\Study\\pc1\\results.bin", 25682, std::string(64, 'b')},
              {"two\nlines\rand a tab\t.bin", 0, std::string(64, 'c')},
              {"%0A and \xC3\xB8.bin", 51364, std::string(64, 'd')}};
  m.Outputs = {{"participants.csv", 10, std::string(64, 'e')}, {"report.html", 11, std::string(64, 'f')}};
  m.SetId = SetIdOf(m.Outputs);
  const std::string text = ManifestText(m);
  EXPECT_EQ(Lines(text).size(), 12u) << text;  // head, tool, commit, time, 2 options, 3 inputs, 2 outputs, set
  EXPECT_NE(text.find("input 25682 " + std::string(64, 'b') + " C:\\Study\\pc1\\results.bin\n"), std::string::npos);
  Manifest read;
  std::string problem;
  ASSERT_TRUE(ParseManifest(text, read, problem)) << problem;
  EXPECT_EQ(read.Tool, m.Tool);
  EXPECT_EQ(read.Commit, m.Commit);
  EXPECT_EQ(read.Time, m.Time);
  EXPECT_EQ(read.Options, m.Options);
  ASSERT_EQ(read.Inputs.size(), m.Inputs.size());
  for (size_t i = 0; i < m.Inputs.size(); ++i) {
    EXPECT_EQ(read.Inputs[i].Name, m.Inputs[i].Name);
    EXPECT_EQ(read.Inputs[i].Size, m.Inputs[i].Size);
    EXPECT_EQ(read.Inputs[i].Sha256, m.Inputs[i].Sha256);
  }
  EXPECT_EQ(read.SetId, m.SetId);
  // The page is not part of the identity: it shows it.
  m.Outputs[1].Sha256 = std::string(64, '0');
  EXPECT_EQ(SetIdOf(m.Outputs), read.SetId);
  m.Outputs[0].Size = 12;
  EXPECT_NE(SetIdOf(m.Outputs), read.SetId);
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Manifest, RefusesWhatIsNotAWholeManifest) {
  const std::string sha(64, 'a');
  const std::string good = "iatstudy-export manifest, format 1\ntool t\ncommit c\ntime x\noutput 1 " + sha +
                           " participants.csv\nset " + sha + "\n";
  Manifest m;
  std::string problem;
  ASSERT_TRUE(ParseManifest(good, m, problem)) << problem;
  const struct {
    std::string Text, Problem;
  } cases[] = {
      {"", "does not begin"},
      {"participants.csv\n", "does not begin"},
      {good.substr(0, good.size() - 1), "cut off"},
      {good.substr(0, good.find("set ")), "before its \"set\" line"},
      {"iatstudy-export manifest, format 2\nset " + sha + "\n", "format 2"},
      {good + "output 1 " + sha + " after.csv\n", "line 7"},
      {"iatstudy-export manifest, format 1\noutput x " + sha + " p.csv\nset " + sha + "\n", "line 2"},
      {"iatstudy-export manifest, format 1\noutput 1 " + sha.substr(1) + "g p.csv\nset " + sha + "\n", "line 2"},
      {"iatstudy-export manifest, format 1\noutput 1 " + sha + " \nset " + sha + "\n", "line 2"},
      {"iatstudy-export manifest, format 1\ninput 1 " + sha + " bad%zz\nset " + sha + "\n", "line 2"},
      {"iatstudy-export manifest, format 1\nsurprise\nset " + sha + "\n", "line 2"},
      {"iatstudy-export manifest, format 1\nset " + sha + "\n", "names no output"},
      // The format line exactly: the head and a number, nothing else.
      {"iatstudy-export manifest, format 1junk" + good.substr(good.find('\n')), "names no format number"},
      {"iatstudy-export manifest, format 01" + good.substr(good.find('\n')), "names no format number"},
      {"iatstudy-export manifest, format 1 " + good.substr(good.find('\n')), "names no format number"},
      {"iatstudy-export manifest, format " + good.substr(good.find('\n')), "names no format number"},
      // Each output once.
      {Replaced(good, "set ", "output 1 " + sha + " participants.csv\nset "),
       "line 6 names the output participants.csv a second time"},
      // The lines in the order the tool writes them, tool, commit and time once.
      {Replaced(good, "tool t\ncommit c\n", "commit c\ntool t\n"), "line 3"},
      {Replaced(good, "commit c\n", "tool u\ncommit c\n"), "line 3"},
      {Replaced(good, "time x\n", "time x\ntime y\n"), "line 5"},
      {Replaced(good, "time x\n", "output 2 " + sha + " trials.csv\ntime x\n"), "line 5"},
      {Replaced(good, "tool t\n", ""), "it has no \"tool\" line"},
      {Replaced(good, "commit c\n", ""), "it has no \"commit\" line"},
      {Replaced(good, "time x\n", ""), "it has no \"time\" line"},
      // Sizes as the tool writes them: no leading zero, within 64 bits.
      {Replaced(good, "output 1 ", "output 01 "), "line 5"},
      {Replaced(good, "output 1 ", "output 18446744073709551616 "), "line 5"},
      {Replaced(good, "output 1 ", "output -1 "), "line 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_FALSE(ParseManifest(c.Text, m, problem));
    EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
  }
  for (const char* size : {"0", "18446744073709551615"}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(ParseManifest(Replaced(good, "output 1 ", std::string("output ") + size + " "), m, problem)) << problem;
    EXPECT_EQ(std::to_string(m.Outputs[0].Size), size);
  }
}

// A manifest names the set's outputs: the tables always, the page exactly
// when the export was made with --report.
TEST(Manifest, NamesEveryOutputOfAWholeSet) {
  const struct {
    const char* Name;
    std::vector<std::string> Options, Outputs;
    const char* Problem;  // nullptr: a whole set
  } cases[] = {
      {"the tables", {"-o out"}, {"participants.csv", "trials.csv", "scores.csv", "psychometrics.csv"}, nullptr},
      {"the tables and the page",
       {"--report"},
       {"participants.csv", "trials.csv", "scores.csv", "psychometrics.csv", "report.html"},
       nullptr},
      {"in another order", {}, {"psychometrics.csv", "scores.csv", "trials.csv", "participants.csv"}, nullptr},
      {"no trials.csv", {}, {"participants.csv", "scores.csv", "psychometrics.csv"}, "does not name trials.csv"},
      {"no psychometrics.csv",
       {"--report"},
       {"participants.csv", "trials.csv", "scores.csv", "report.html"},
       "does not name psychometrics.csv"},
      {"no page with --report",
       {"--keep-fast", "--report"},
       {"participants.csv", "trials.csv", "scores.csv", "psychometrics.csv"},
       "does not name report.html"},
      {"a page without --report",
       {"--keep-fast"},
       {"participants.csv", "trials.csv", "scores.csv", "psychometrics.csv", "report.html"},
       "names report.html, which only an export with --report writes"},
      {"--report only as a folder's name",
       {"-o --report"},
       {"participants.csv", "trials.csv", "scores.csv", "psychometrics.csv", "report.html"},
       "names report.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Manifest m;
    m.Options = c.Options;
    for (const std::string& name : c.Outputs) m.Outputs.push_back({name, 1, std::string(64, 'a')});
    std::string problem;
    EXPECT_EQ(NamesWholeSet(m, problem), c.Problem == nullptr) << problem;
    if (c.Problem != nullptr) {
      EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
