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

#include "export/txn/file_version.h"

inline constexpr char kWithdrawalJournalName[] = ".iatstudy-export.withdrawal";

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

// Whether `name` is a file a withdrawal may replace or remove.
bool IsWithdrawableName(const std::string& name);

// Writes the journal whole under a name of its own and moves it in place,
// the folder flushed; false (with the system's reason in LastErrorText)
// when it is not in place and flushed.
bool WriteWithdrawalJournal(const std::filesystem::path& folder, const WithdrawalJournal& journal, uint32_t& counter);

// What carrying out a journal met.
struct CarryNotes {
  // A finish: every new file was in place, so that only the earlier files
  // set aside are left to remove (and an undo would only lose them).
  bool InPlace = false;
  // A finish: the file (its name in the folder) written since the journal
  // was made; nothing more was moved, and the change is to be undone.
  std::string Changed;
  // An undo: the second names of earlier files left in place, since their
  // file was written meanwhile and holds what they do not.
  std::string Kept;
};

// Carries out what the journal says, step by step from wherever a stopped
// run left it. A finish first reads every file still to be replaced or
// removed again (held from the study's save on Windows until it is), then
// sets every earlier file aside, puts the new ones in place, reads the
// earlier files once more, removes the run's files, then the earlier ones;
// an undo puts the earlier files back where nothing was written meanwhile
// and removes the new ones and the temporaries. False when a step failed
// or a file had changed (see CarryNotes).
bool CarryOutWithdrawal(const std::filesystem::path& folder, const WithdrawalJournal& journal,
                        CarryNotes* notes = nullptr);

// Empty when the folder is in a state the journal's run can leave it in;
// otherwise what does not fit.
std::string WithdrawalStateProblem(const std::filesystem::path& folder, const WithdrawalJournal& journal);
// Empty when the folder holds the journal's end state and no file of the
// run; the second names in `kept` (see CarryNotes) apart. With
// `writtenMeanwhile` (an undo for a file written meanwhile, whose files hold
// what was written), only that no temporary or second name is left.
std::string WithdrawalResultProblem(const std::filesystem::path& folder, const WithdrawalJournal& journal,
                                    const std::string& kept = "", bool writtenMeanwhile = false);

// The message when `changed` (a name in `folder`) was written after the
// withdrawal of process `pid` read it, and the withdrawal was undone;
// `kept` as CarryNotes::Kept.
std::string ChangedMeanwhileText(const std::filesystem::path& folder, const std::string& changed, uint32_t pid,
                                 const std::string& kept);

// With the folder's lock held: finishes or undoes a withdrawal a stopped
// run left, and removes its journal. A finish whose files were written
// after the withdrawal read them is undone instead, keeping what was
// written. True when there was none, or it is done; false (with a message)
// when it was undone for a file written meanwhile, when the journal is
// refused or when the folder could not be brought to its end state (the
// journal is then kept).
bool RecoverWithdrawal(const std::filesystem::path& folder, FILE* err);
