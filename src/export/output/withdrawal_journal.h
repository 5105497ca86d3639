#pragma once
// The journal of a withdrawal: the folder's files it replaces (results.bin,
// results.txt, results.sealed and withdrawals.txt, each by a new version
// under a temporary name) and removes (the run's copies and logs), with the
// size and SHA-256 of each file before and after. Written and flushed
// before anything is moved, so a run stopped at any point is finished or
// undone from it by the next run into the folder or --recover; read as
// untrusted input: it is obeyed only when every name is one of the study's
// files and that run's own temporary names in the folder itself, and when
// the folder holds exactly the files it describes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kWithdrawalJournalName[] = ".iatstudy-export.withdrawal";

struct FileState {
  bool Exists = false;
  uint64_t Size = 0;
  std::string Sha256;
  bool operator==(const FileState&) const = default;
};

struct WithdrawalEntry {
  std::string Final;      // the file in the folder
  std::string Temporary;  // its new version (Final.PID-N.part); empty: the file is removed
  std::string Aside;      // the earlier file's second name (Final.PID-N.old); empty when there was none
  FileState New, Old;     // the file after and before
};

struct WithdrawalJournal {
  bool Forward = true;  // finish: the folder after; undo: the folder before
  uint32_t Pid = 0;
  std::vector<WithdrawalEntry> Entries;
};

std::string WithdrawalJournalText(const WithdrawalJournal& journal);
// False, with what is wrong in `problem`, when `text` is not a whole
// journal whose entries name the study's files and the run's own names.
bool ParseWithdrawalJournal(std::string_view text, WithdrawalJournal& journal, std::string& problem);

// A file's state as the journal records it, read through no link.
FileState StateOf(const std::filesystem::path& path);

// Whether `name` is a file a withdrawal may replace or remove.
bool IsWithdrawableName(const std::string& name);

// Writes the journal whole under a name of its own and moves it in place,
// the folder flushed; false (with the system's reason in LastErrorText)
// when it is not in place and flushed.
bool WriteWithdrawalJournal(const std::filesystem::path& folder, const WithdrawalJournal& journal, uint32_t& counter);

// Carries out what the journal says, step by step from wherever a stopped
// run left it: a finish sets every earlier file aside, puts the new ones in
// place, removes the run's files, then the earlier files; an undo puts the
// earlier files back and removes the new ones and the temporaries. False
// when a step failed; `inPlace` (when given) then says whether a finish had
// put every new file in place already, so that only the earlier files set
// aside are left to remove (and an undo would only lose them).
bool CarryOutWithdrawal(const std::filesystem::path& folder, const WithdrawalJournal& journal,
                        bool* inPlace = nullptr);

// Empty when the folder is in a state the journal's run can leave it in;
// otherwise what does not fit.
std::string WithdrawalStateProblem(const std::filesystem::path& folder, const WithdrawalJournal& journal);
// Empty when the folder holds the journal's end state and no file of the run.
std::string WithdrawalResultProblem(const std::filesystem::path& folder, const WithdrawalJournal& journal);

// With the folder's lock held: finishes or undoes a withdrawal a stopped
// run left, and removes its journal. True when there was none, or it is
// done; false (with a message) when the journal is refused or the folder
// could not be brought to its end state (the journal is then kept).
bool RecoverWithdrawal(const std::filesystem::path& folder, FILE* err);
