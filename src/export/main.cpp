// iatstudy-export [-o OUTDIR] results.bin [more.bin ...]
#include <cstdio>

#include "export/export.h"

int main(int argc, char** argv) { return RunExport(argc, argv, stdout, stderr); }
