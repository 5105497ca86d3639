// iatstudy-export [-o OUTDIR] results.bin [more.bin ...]
#include <cstdio>

#include "export/export.h"
#include "version/program_version.h"

int main(int argc, char** argv) {
  if (IsVersionRequest(argc, argv)) return PrintVersion(stdout, "iatstudy-export");
  return RunExport(argc, argv, stdout, stderr);
}
