// The install step's journal as hostile input: anyone who can write the
// output folder can write it. A journal that names anything but the set's
// files and its run's own names in the folder itself, or that does not fit
// what the folder holds, is refused with a message naming the line, and
// nothing in or around the folder changes, in --recover and in an export.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "export/export.h"
#include "export/output/journal.h"
#include "export/output/output_set.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// ---- The journal's text ---------------------------------------------------------

std::string Entry(const std::string& name, int n, bool aside) {
  // Each temporary and set-aside name is the final name, a dot, process 1, a dash and n. For
  // example, Entry("scores.csv", 2, false) gives "scores.csv\tscores.csv.1-2.part\t-\n", where the
  // dash stands for no file set aside.
  const std::string run = name + ".1-" + std::to_string(n);
  return name + "\t" + run + ".part\t" + (aside ? run + ".old" : "-") + "\n";
}

// A journal of process 1 over the whole set, the manifest last.
std::string WholeJournal(const char* mode, bool asides) {
  // The fixed first line comes before the mode line. The tests use "finish" for a journal that
  // ParseJournal reads as Forward and "undo" for one that puts the earlier set back.
  std::string text = std::string("iatstudy-export journal\n") + mode + " pid 1\n";
  int n = 0;
  // Numbering runs from 1 in kSetOutputs order. The cases below plant participants.csv.1-1.part,
  // trials.csv.1-2.part and manifest.txt.1-6.part and count on exactly these numbers.
  for (const char* name : kSetOutputs) text += Entry(name, ++n, asides);
  return text;
}

TEST(Journal, ReadsBackWhatItWrites) {
  // The pid 4000000000 lies above the signed 32-bit range but within unsigned 32 bits. The entry
  // numbers 7, 12 and 13 do not run in order. The round trip therefore checks that the pid is not
  // narrowed and that no numbering is assumed. An empty Aside means nothing was set aside and must
  // come back empty.
  const Journal written{false, 4000000000u,
                        {{"participants.csv", "participants.csv.4000000000-1.part", "participants.csv.4000000000-7.old"},
                         {"report.html", "report.html.4000000000-12.part", ""},
                         {"manifest.txt", "manifest.txt.4000000000-13.part", ""}}};
  Journal read;
  std::string problem;
  // ParseJournal returns true and fills read, or returns false with the reason in problem, so the
  // message is streamed only when the assertion fails.
  ASSERT_TRUE(ParseJournal(JournalText(written), read, problem)) << problem;
  EXPECT_EQ(read.Forward, written.Forward);
  EXPECT_EQ(read.Pid, written.Pid);
  ASSERT_EQ(read.Entries.size(), written.Entries.size());
  for (size_t i = 0; i < read.Entries.size(); ++i) {
    EXPECT_EQ(read.Entries[i].Final, written.Entries[i].Final);
    EXPECT_EQ(read.Entries[i].Temporary, written.Entries[i].Temporary);
    EXPECT_EQ(read.Entries[i].Aside, written.Entries[i].Aside);
  }
  // The same Journal object is parsed into again. The size check proves parsing replaces the three
  // earlier entries rather than appending to them, which would give 3 + 6.
  ASSERT_TRUE(ParseJournal(WholeJournal("finish", true), read, problem)) << problem;
  EXPECT_TRUE(read.Forward);
  EXPECT_EQ(read.Entries.size(), std::size(kSetOutputs));
}

TEST(Journal, RefusesAnyOtherTextNamingTheLine) {
  // Most cases change one line of an otherwise valid journal, so the refusal must name that line.
  const std::string head = "iatstudy-export journal\nfinish pid 1\n";
  // Entry 9 of manifest.txt is a valid last entry. A case that adds a bad line before it fails on
  // that line alone.
  const std::string manifest = Entry("manifest.txt", 9, false);
  struct Case {
    std::string Text;
    const char* Problem;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"iatstudy-export journal\n", "it ends after its first line"},
      {"iatstudy-export journalx\nfinish pid 1\n" + manifest, "line 1 (\"iatstudy-export journalx\"): not the first"},
      {"iatstudy-export journal\nfinish pid 0\n" + manifest, "line 2 (\"finish pid 0\"): neither"},
      {"iatstudy-export journal\nfinish pid 01\n" + manifest, "line 2"},
      {"iatstudy-export journal\nfinish pid 4294967296\n" + manifest, "line 2"},
      {"iatstudy-export journal\nredo pid 1\n" + manifest, "line 2"},
      {head, "it names no files"},
      {head + manifest.substr(0, manifest.size() - 1), "line 3 (\"manifest.txt\\tmanifest.txt.1-9.part\\t-\"): it ends "
                                                       "without a line break"},
      {head + "manifest.txt\tmanifest.txt.1-9.part\n", "line 3 (\"manifest.txt\\tmanifest.txt.1-9.part\"): not three"},
      {head + "manifest.txt\tmanifest.txt.1-9.part\t-\t-\n", "line 3"},
      {head + "manifest.txt\tmanifest.txt.1-09.part\t-\n", "is not a temporary name of process 1 for manifest.txt"},
      {head + "manifest.txt\tmanifest.txt.1-.part\t-\n", "is not a temporary name of process 1"},
      {head + "manifest.txt\tmanifest.txt.2-9.part\t-\n", "is not a temporary name of process 1"},
      {head + "manifest.txt\tscores.csv.1-9.part\t-\n", "is not a temporary name of process 1 for manifest.txt"},
      {head + "manifest.txt\tmanifest.txt.1-9.part\tmanifest.txt.1-9.part\n", "is not a set-aside name of process 1"},
      {head + Entry("scores.csv", 1, false) + Entry("scores.csv", 2, false) + manifest,
       "line 4 (\"scores.csv\\tscores.csv.1-2.part\\t-\"): it names scores.csv a second time"},
      {head + Entry("scores.csv", 1, false), "its last entry is not manifest.txt"},
      {head + "manifest.txt\tmanifest.txt.1-9.part\t-\r\n", "line 3 (\"manifest.txt\\tmanifest.txt.1-9.part\\t-\\x0D\"): it "
                                                            "holds a control character"},
      {head + std::string("manifest.txt\tmanifest.txt.1-9.part\t-\0\n", 38), "control character"},
      {head + Entry("", 1, false) + manifest, "line 3 (\"\\t.1-1.part\\t-\"): \"\" is a path"},
      {head + std::string(5000, 'x') + "\n" + manifest, "it is longer than any journal"},
  };
  // A fresh Journal is used for each text. Only the false result and the message are checked, not
  // what journal holds after a refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Journal journal;
    std::string problem;
    EXPECT_FALSE(ParseJournal(c.Text, journal, problem));
    EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
  }
}

// ---- Hostile journals against the tool ---------------------------------------------

// Every entry under `root` and what it holds: a file's bytes, "<folder>", or
// "<link to TARGET>"; links are not followed.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // recursive_directory_iterator does not follow directory links by default. A link to the sibling
  // is therefore one entry, not a second walk through the sibling's files.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = Utf8Name(it->path().lexically_relative(root));
    // symlink_status is used rather than status, so a link counts as a link whether its target is
    // a file or a folder.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      // The link's target text is stored, so pointing a link elsewhere shows as a change even
      // though its name stays.
      tree[name] = "<link to " + Utf8Name(fs::read_symlink(it->path())) + ">";
    } else if (fs::is_directory(status)) {
      tree[name] = "<folder>";
    } else {
      tree[name] = ReadBytes(it->path());
    }
  }
  return tree;
}

// The names whose entries differ between two trees: changed, gone or new.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  // Each difference is named, so an empty result means the two snapshots match exactly. For
  // example, a removed victim.txt under sibling appears as that name followed by " is gone; ".
  std::string changes;
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end()) changes += name + " is gone; ";
    else if (now->second != bytes) changes += name + " changed; ";
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) changes += name + " is new; ";
  }
  return changes;
}

// An output folder with an earlier set, a results file and notes of the
// user's own beside it, and a sibling folder with files of its own.
struct Surroundings {
  // Scene is declared first, so it is built before Sibling's initializer reads Scene.Dir; members
  // are built in declaration order.
  EarlierSetScene Scene;
  fs::path Sibling;
  Surroundings() : Sibling(Scene.Dir / "sibling") {
    fs::create_directories(Sibling);
    WriteBytes(Sibling / "victim.txt", "victim");
    WriteBytes(Sibling / "secret.txt", "secret");
    // A copy of results.bin and the user's notes.txt sit inside the output folder. Journals that
    // name them then refer to real files that must come through untouched.
    WriteBytes(Scene.Out / "results.bin", ReadBytes(Scene.Dir / "results.bin"));
    WriteBytes(Scene.Out / "notes.txt", "notes");
  }
  // Absolute returns a sibling file's full path, for the case that writes an absolute path into a
  // journal field.
  std::string Absolute(const char* name) const { return Utf8Name(Sibling / name); }
  void Journal(const std::string& text) const { WriteBytes(Scene.Out / kJournalName, text); }
  void File(const std::string& name, const std::string& bytes) const { WriteBytes(Scene.Out / name, bytes); }
};

struct HostileJournal {
  const char* Name;
  bool NeedsLinks;  // the Windows build's tests cannot make links
  // Prepare runs on fresh Surroundings before the snapshot is taken. Whatever it plants is part of
  // the state that must stay unchanged.
  void (*Prepare)(const Surroundings&);
  // Message is a fragment the tool's error output must contain, both under --recover and in an
  // export.
  const char* Message;
};

// This is a finish journal of process 1, so every temporary and set-aside name in the cases is
// checked against pid 1.
const std::string kHead = "iatstudy-export journal\nfinish pid 1\n";

const HostileJournal kHostileJournals[] = {
    {"a temporary up and out of the folder", false,
     [](const Surroundings& s) { s.Journal(kHead + "participants.csv\t../sibling/victim.txt\t-\n" + Entry("manifest.txt", 5, false)); },
     "line 3 (\"participants.csv\\t../sibling/victim.txt\\t-\"): \"../sibling/victim.txt\" is a path, not a name in "
     "the folder itself"},
    {"a final name up and out of the folder, its temporary there", false,
     [](const Surroundings& s) {
       // The temporary exists. The refusal can come only from the final name being a path, not
       // from a missing file.
       s.File("participants.csv.1-1.part", "planted");
       s.Journal(kHead + "../sibling/victim.txt\tparticipants.csv.1-1.part\t-\n" + Entry("manifest.txt", 5, false));
     },
     "line 3 (\"../sibling/victim.txt\\tparticipants.csv.1-1.part\\t-\"): \"../sibling/victim.txt\" is a path"},
    {"an absolute path as the name set aside", false,
     [](const Surroundings& s) {
       // The absolute path sits in the set-aside field, the name a file would be moved to.
       s.Journal(kHead + "trials.csv\ttrials.csv.1-2.part\t" + s.Absolute("secret.txt") + "\n" + Entry("manifest.txt", 5, false));
     },
     "line 3 (\"trials.csv\\ttrials.csv.1-2.part\\t"},
    {"Windows separators up and out", false,
     [](const Surroundings& s) { s.Journal(kHead + "participants.csv\t..\\sibling\\victim.txt\t-\n" + Entry("manifest.txt", 5, false)); },
     "\"..\\sibling\\victim.txt\" is a path, not a name in the folder itself"},
    {"a drive letter", false,
     [](const Surroundings& s) {
       // trials.csv.1-2.part exists, so only the drive-letter set-aside name can cause the
       // refusal.
       s.File("trials.csv.1-2.part", "planted");
       s.Journal(kHead + "trials.csv\ttrials.csv.1-2.part\tZ:\\secret.txt\n" + Entry("manifest.txt", 5, false));
     },
     "\"Z:\\secret.txt\" is a path"},
    {"a folder that is a link to the sibling", true,
     [](const Surroundings& s) {
       // via is a real link inside the folder to the sibling. The entry is refused for its
       // separator alone, whatever via points at.
       fs::create_directory_symlink(s.Sibling, s.Scene.Out / "via");
       s.Journal(kHead + "scores.csv\tvia/victim.txt\t-\n" + Entry("manifest.txt", 5, false));
     },
     "\"via/victim.txt\" is a path"},
    {"temporaries that are links to files and a folder outside", true,
     [](const Surroundings& s) {
       // The link names match the process-1 temporaries WholeJournal lists. The names pass, and
       // only the kind of file is refused.
       fs::create_symlink(s.Sibling / "victim.txt", s.Scene.Out / "participants.csv.1-1.part");
       fs::create_directory_symlink(s.Sibling, s.Scene.Out / "trials.csv.1-2.part");
       s.Journal(WholeJournal("finish", false));
     },
     "participants.csv.1-1.part is a link (a symbolic link or junction), not a temporary file of an export"},
    {"a temporary that is a folder", false,
     [](const Surroundings& s) {
       // The folder has content under a temporary's name. The test expects it to survive both runs
       // untouched.
       fs::create_directories(s.Scene.Out / "participants.csv.1-1.part" / "inside");
       s.Journal(WholeJournal("undo", false));
     },
     "participants.csv.1-1.part is a folder, not a temporary file of an export"},
    {"the journal a link to one outside", true,
     [](const Surroundings& s) {
       // The linked-to text is a well-formed undo journal, so only the link itself can cause the
       // refusal.
       WriteBytes(s.Sibling / "journal", WholeJournal("undo", false));
       fs::create_symlink(s.Sibling / "journal", s.Scene.Out / kJournalName);
     },
     "is refused: it is a link"},
    {"a line longer than any, the end of it an entry of its own", false,
     [](const Surroundings& s) {
       // The first entry line is 16 + 1 + 25 + 1 + 1024 = 1067 bytes. A well-formed results.bin
       // entry follows, so the long line must be refused as a whole rather than read on from the
       // next line break.
       s.Journal(kHead + "participants.csv\tparticipants.csv.1-1.part\t" + std::string(1024, ' ') +
                 "\nresults.bin\tresults.bin.1-1.part\t-\n" + Entry("manifest.txt", 5, false));
     },
     "line 3 (\"participants.csv\\tparticipants.csv.1-1.part\\t                 \"...): 1067 bytes, longer than "
     "any line of a journal"},
    {"results.bin, a file outside the set", false,
     [](const Surroundings& s) {
       // The temporary carries a valid process-1 name and exists. Only results.bin not being one
       // of the set's files is refused.
       s.File("results.bin.1-1.part", "planted");
       s.Journal(kHead + "results.bin\tresults.bin.1-1.part\t-\n" + Entry("manifest.txt", 5, false));
     },
     "line 3 (\"results.bin\\tresults.bin.1-1.part\\t-\"): \"results.bin\" is not one of the files of an export's set"},
    {"the user's notes as a name set aside", false,
     [](const Surroundings& s) {
       // The user's notes.txt is given as the set-aside name; it must be refused because it lacks
       // the process-1 set-aside form.
       s.Journal(kHead + "participants.csv\tparticipants.csv.1-1.part\tnotes.txt\n" + Entry("manifest.txt", 5, false));
     },
     "\"notes.txt\" is not a set-aside name of process 1 for participants.csv"},
    {"another run's temporary", false,
     [](const Surroundings& s) {
       // A pid 2 temporary exists in the folder. The journal is still refused, since it claims to
       // be process 1's.
       s.File("trials.csv.2-1.part", "another run's");
       s.Journal(kHead + "trials.csv\ttrials.csv.2-1.part\t-\n" + Entry("manifest.txt", 5, false));
     },
     "\"trials.csv.2-1.part\" is not a temporary name of process 1 for trials.csv"},
    {"an undo naming missing temporaries over the valid set", false,
     [](const Surroundings& s) { s.Journal(WholeJournal("undo", false)); },
     "does not describe a state the folder can be in: nothing shows that participants.csv is that export's new file"},
    {"a finish naming a file that is nowhere", false,
     [](const Surroundings& s) {
       // Nothing is planted for this journal: report.html and its temporary are both absent, so
       // the journal cannot describe the folder.
       s.Journal(kHead + Entry("participants.csv", 1, false) + Entry("report.html", 2, false) +
                 Entry("manifest.txt", 3, false));
     },
     "does not describe a state the folder can be in: neither report.html.1-2.part nor the new report.html is there"},
    {"a finish naming fewer files than the manifest", false,
     [](const Surroundings& s) { s.Journal(kHead + Entry("scores.csv", 1, false) + Entry("manifest.txt", 2, false)); },
     "the new manifest.txt names 5 outputs, the journal 1"},
    {"a finish whose new files are not its manifest's", false,
     [](const Surroundings& s) {
       // A planted participants.csv.1-1.part exists next to a full six-entry finish with set-aside
       // names. The refusal names that planted temporary, so it is not accepted as the new
       // participants.csv.
       s.File("participants.csv.1-1.part", "planted");
       s.Journal(kHead + Entry("participants.csv", 1, true) + Entry("trials.csv", 2, true) + Entry("scores.csv", 3, true) +
                 Entry("psychometrics.csv", 4, true) + Entry("datapackage.json", 5, true) +
                 Entry("manifest.txt", 6, true));
     },
     "participants.csv.1-1.part is not the new participants.csv that the new manifest.txt names"},
    {"a finish whose manifest is no manifest", false,
     [](const Surroundings& s) {
       // A manifest temporary holding one short line fails the whole-manifest check.
       s.File("manifest.txt.1-6.part", "format 1\n");
       s.Journal(WholeJournal("finish", false));
     },
     "manifest.txt.1-6.part is not a whole manifest"},
};

#ifdef _WIN32
constexpr bool kCanLink = false;  // Wine's symbolic links are not those of the tests' folders
#else
constexpr bool kCanLink = true;
#endif

// Each case gets fresh Surroundings, and both modes run on the same folder. The export runs
// second, after --recover has already had to leave everything alone.
TEST(Journal, HostileJournalsAreRefusedAndNothingAroundTheFolderChanges) {
  for (const HostileJournal& c : kHostileJournals) {
    if (c.NeedsLinks && !kCanLink) continue;
    SCOPED_TRACE(c.Name);
    Surroundings s;
    c.Prepare(s);
    // The snapshot is taken of Scene.Dir, the parent folder, so changes in the sibling and beside
    // the output folder count too.
    const auto before = Tree(s.Scene.Dir.Path());
    for (const bool recover : {true, false}) {
      SCOPED_TRACE(recover ? "--recover" : "an export");
      const RunResult run = recover ? RunTool({"--recover", Utf8Name(s.Scene.Out)}) : RunTool(s.Scene.Args());
      EXPECT_EQ(run.Status, kExitWriteFailed) << run.Err;
      EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find("nothing was moved or removed"), std::string::npos) << run.Err;
      if (!recover) {
        EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
      }
      EXPECT_EQ(Changes(before, Tree(s.Scene.Dir.Path())), "");
    }
  }
}

// A journal that fits the folder is obeyed: after an install step stopped
// before anything moved, --recover finishes it (the temporaries are the new
// set its manifest names), and an undo puts back what was set aside.
TEST(Journal, AJournalThatFitsTheFolderIsObeyed) {
  // Forward leaves the earlier set in place beside the temporaries. Undo also moves each earlier
  // file to its .old name, the state the journal's set-aside names describe.
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "finish" : "undo");
    EarlierSetScene scene;
    // The new set, made elsewhere, under the temporary names of process 1.
    ScratchFolder made;
    // -o writes a complete new set into a separate folder, and its files are then copied in under
    // process 1's temporary names.
    ASSERT_EQ(RunTool({"-o", Utf8Name(made.Path()), Utf8Name(scene.Dir / "results.bin")}).Status, kExitOk);
    int n = 0;
    for (const char* name : kSetOutputs) {
      // The numbering is the same as WholeJournal's, so the journal names exactly these files.
      const std::string run = std::string(name) + ".1-" + std::to_string(++n);
      fs::copy_file(made / name, scene.Out / (run + ".part"));
      if (!forward) fs::rename(scene.Out / name, scene.Out / (run + ".old"));  // set aside by moving, as on Windows
    }
    WriteBytes(scene.Out / kJournalName, WholeJournal(forward ? "finish" : "undo", true));
    const RunResult run = RunTool({"--recover", Utf8Name(scene.Out)});
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_NE(run.Err.find(forward ? "finished: the folder holds its new set" : "undone: the folder holds the earlier set"),
              std::string::npos)
        << run.Err;
    std::string which;
    // ExpectOneWholeSet sets which to "new" or "earlier" for the set the folder holds.
    ExpectOneWholeSet(scene, which);
    EXPECT_EQ(which, forward ? "new" : "earlier");
    // --verify checks the recovered folder as the tool itself would check a finished export.
    EXPECT_EQ(RunTool({"--verify", Utf8Name(scene.Out)}).Status, kExitOk);
  }
}

#ifndef _WIN32
// A tmpfs of its own mounted on `folder` (root only); Reason() says why not.
class Tmpfs {
 public:
  // The folder is created even when mounting is refused. Reason stays empty only after a
  // successful mount, and the destructor relies on that.
  Tmpfs(const fs::path& folder, const std::string& options) : folder_(folder) {
    fs::create_directories(folder);
    if (::geteuid() != 0) {
      reason_ = "mounting needs root";
    } else if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("mount failed: ") + std::strerror(errno);
    }
  }
  ~Tmpfs() {
    // MNT_DETACH unmounts even if something still has a file open there, and it runs only when the
    // mount succeeded.
    if (reason_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path folder_;
  std::string reason_;
};

// --recover in a folder that cannot be written, with nothing to recover:
// it says so and exits 0, writing nothing.
TEST(Journal, RecoverWithNothingToDoInAReadOnlyFolderSucceeds) {
  ScratchFolder dir;
  const fs::path folder = dir / "readonly";
  // A read-only mount means any file --recover tried to create would fail.
  const Tmpfs mount(folder, "ro,size=64k");
  if (!mount.Reason().empty()) GTEST_SKIP() << mount.Reason();
  const RunResult run = RunTool({"--recover", Utf8Name(folder)});
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Out.find("holds no unfinished export"), std::string::npos) << run.Out;
  // An empty folder shows that no lock, journal or other file was left behind.
  EXPECT_TRUE(fs::is_empty(folder));
}

// An export into a tmpfs that runs out of inodes at each point of its
// install step (a hard link takes an inode there, and so does the undo
// journal): the status and the message say what the folder holds, and
// --recover leaves the set the message promised.
TEST(Journal, AFileSystemOutOfInodesNeverGetsAWrongAnswer) {
  // unfinished counts runs that ended with kExitUnfinished; the final check needs at least one.
  int unfinished = 0;
  // Budgets from 8 to 20 inodes stop the install at different steps. The earlier set's files take
  // some of the budget before the export starts.
  for (int inodes = 8; inodes <= 20; ++inodes) {
    SCOPED_TRACE("inodes " + std::to_string(inodes));
    EarlierSetScene scene;
    const fs::path folder = scene.Dir / "tmpfs";
    const Tmpfs mount(folder, "size=4m,nr_inodes=" + std::to_string(inodes));
    if (!mount.Reason().empty()) GTEST_SKIP() << mount.Reason();
    for (const auto& [name, bytes] : scene.Earlier) WriteBytes(folder / name, bytes);
    const RunResult run = RunTool({"-o", Utf8Name(folder), Utf8Name(scene.Dir / "results.bin")});
    // --recover runs after every export whatever its status, and must always succeed and leave
    // exactly one whole set.
    const RunResult recover = RunTool({"--recover", Utf8Name(folder)});
    EXPECT_EQ(recover.Status, kExitOk) << run.Err << recover.Err;
    const auto listing = Listing(folder);
    EXPECT_EQ(listing.size(), std::size(kSetOutputs)) << run.Err << recover.Err;
    // earlier is true when the folder's listing equals scene.Earlier exactly, file for file.
    const bool earlier = listing == scene.Earlier;
    if (run.Status == kExitOk) {
      EXPECT_TRUE(NewSetIn(folder)) << run.Err;
    } else if (run.Status == kExitWriteFailed) {
      EXPECT_TRUE(earlier) << run.Err << recover.Err;
      EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
    } else {
      // Any status other than success or a write failure must be kExitUnfinished. The install
      // began but did not end, and --recover is expected to finish it forward.
      ASSERT_EQ(run.Status, kExitUnfinished) << run.Err;
      ++unfinished;
      EXPECT_NE(run.Err.find("completes it as the journal says"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Err.find("nothing written"), std::string::npos) << run.Err;
      EXPECT_NE(recover.Err.find("finished: the folder holds its new set"), std::string::npos) << recover.Err;
      EXPECT_TRUE(NewSetIn(folder)) << recover.Err;
    }
    EXPECT_EQ(RunTool({"--verify", Utf8Name(folder)}).Status, kExitOk);
  }
  // Some budget ran out where the undo journal could not be written.
  EXPECT_GT(unfinished, 0);
}
#endif

}  // namespace
