#pragma once
// iatstudy-export --verify DIR: whether the folder holds one whole set, as
// its manifest describes it. Reads only; takes no lock for writing.
#include <cstdio>
#include <string>
#include <string_view>

// One line per finding on `out`, then the verdict. 0 when the folder holds
// one whole set, 1 when not, 2 when DIR is no folder.
int VerifyFolder(const char* dir, FILE* out, FILE* err);

// The set identity report.html shows; empty when the page shows none.
std::string SetIdOfPage(std::string_view page);
