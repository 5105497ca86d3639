#pragma once
// The lab's public key as the study programs find it: a file of the working
// folder (iatstudy.public) read and loaded for sealing. The PC check asks
// the same question the programs ask at start.
#include <cstddef>

#include "seal/sealer.h"

namespace seal {

enum class PublicKeyFound {
  Absent,   // no file of that name: the results are saved as plain files
  Loaded,   // the key is ready: every part is sealed
  Refused,  // a file is there but cannot be used; reason says why
};

// Reads the file at path (at most kLargestKeyFile bytes are believed) and
// loads its key. A folder of that name or a file that cannot be read is
// refused, never taken for absent. Windows only.
PublicKeyFound LoadPublicKeyFile(const char* path, SealingKey& key, char* reason, size_t reasonSize);

}  // namespace seal
