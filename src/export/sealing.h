#pragma once
// The export's two tools around sealed saving: the lab's key pair
// (--make-keys) and the plain files back from sealed ones (--unseal).
#include <cstdio>
#include <vector>

#include "seal/opener.h"

// How the private key's passphrase is had: from the first line of a file
// (--passphrase-file), else typed at the console; --no-passphrase makes a
// key without one.
struct PassphraseSource {
  const char* File = nullptr;
  bool None = false;
};

// --make-keys NAME: writes NAME.private (readable by its owner only, its key
// encrypted with the passphrase unless told otherwise) and NAME.public,
// neither over an existing file, and never one without the other. The exit
// status.
int MakeKeys(const char* name, const PassphraseSource& source, FILE* out, FILE* err);

// Reads a private key file given with --key, asking for its passphrase when
// its key is encrypted; false (with a message) when it cannot be used.
bool LoadKeyFile(const char* path, const PassphraseSource& source, seal::OpeningKey& key, FILE* err);

// --unseal -o DIR FILE...: results.bin and results.txt from the sealed
// results files (their records in order), incomplete-*.bin from each sealed
// copy and session-*.log from each sealed log, into DIR, none over an
// existing file. The exit status.
int Unseal(const seal::OpeningKey& key, const char* outDir, const std::vector<const char*>& files, FILE* out,
           FILE* err);
