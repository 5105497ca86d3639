#pragma once
// "--version" of the console programs: product, version and commit of the
// build, as their version resource carries them.
#include <cstdio>
#include <cstring>

#include "iatstudy_version.h"
#include "version/product.h"

inline bool IsVersionRequest(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

// Prints e.g. "iatstudy-check (iatstudy) 1.0.0\ncommit 0123abcd...\n".
inline int PrintVersion(FILE* out, const char* program) {
  std::fprintf(out, "%s (%s) %s\ncommit %s\n", program, IATSTUDY_PRODUCT_NAME, IATSTUDY_VERSION, IATSTUDY_COMMIT);
  return 0;
}
