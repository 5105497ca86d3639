#pragma once
// Finishing or undoing the install step a journal describes, checked
// against the folder before anything is moved and after: the journal is
// obeyed only when the folder is in a state the install step can leave it
// in, and the recovery says "finished" only when the folder then holds what
// it says.
#include <filesystem>
#include <string>

#include "export/files/safe_files.h"
#include "export/output/journal.h"

// Empty when `journal` describes a state `folder` can be in, and the files
// it would put in place are those its run's new manifest names; otherwise
// what does not fit, naming the files.
std::string StateProblem(const std::filesystem::path& folder, const Journal& journal);

// Finishes (puts the new files in place, removes the earlier ones set
// aside) or undoes (puts the earlier files back, removes the new ones and
// the temporaries) as the journal says. False when a step failed.
bool CarryOut(const std::filesystem::path& folder, const Journal& journal);

// Empty when the folder holds what the journal's end state is: after a
// finish every output in place and no temporary or second name left; after
// an undo every earlier file back and no temporary or second name left.
std::string ResultProblem(const std::filesystem::path& folder, const Journal& journal);
