#include "seal/opener.h"

#include <cstdio>
#include <cstring>

#include "seal/crypto.h"

namespace seal {

const char* DescribeProblem(FrameProblem problem) {
  switch (problem) {
    case FrameProblem::None: return "no problem";
    case FrameProblem::OtherKey: return "it was sealed for another key";
    case FrameProblem::KeyNotUnwrapped: return "its wrapped key does not open with this key (changed or damaged)";
    case FrameProblem::NotAuthentic:
      return "it fails its authentication: a byte of it was changed, or it was moved under another record's header";
  }
  return "unknown problem";
}

bool LoadOpeningKey(const char* text, size_t size, Passphrase passphrase, OpeningKey& key, char* reason,
                    size_t reasonSize) {
  ParsedKeyFile parsed;
  const KeyFileProblem problem = ParseKeyFile(text, size, KeyFileKind::Private, parsed);
  if (problem != KeyFileProblem::None) {
    crypto::Wipe(parsed.Der, sizeof parsed.Der);  // what was decoded before the problem
    std::snprintf(reason, reasonSize, "%s", DescribeProblem(problem));
    return false;
  }
  uint8_t plain[kLargestKeyDer];
  size_t plainSize = parsed.DerSize;
  const DecryptProblem locked =
      parsed.Encrypted ? DecryptPrivateKeyInfo(parsed.Der, parsed.DerSize, passphrase, plain, sizeof plain, plainSize)
                       : DecryptProblem::None;
  const bool loaded = locked == DecryptProblem::None &&
                      LoadOpeningKeyDer(parsed.Encrypted ? plain : parsed.Der, plainSize, key);
  crypto::Wipe(plain, sizeof plain);
  crypto::Wipe(parsed.Der, sizeof parsed.Der);
  if (!loaded) {
    std::snprintf(reason, reasonSize, "%s",
                  locked != DecryptProblem::None ? DescribeProblem(locked)
                                                 : "its key is not an RSA private key this program can use");
    return false;
  }
  if (parsed.HasFingerprint && std::memcmp(key.Fingerprint, parsed.StatedFingerprint, kFingerprintSize) != 0) {
    ReleaseOpeningKey(key);
    std::snprintf(reason, reasonSize, "its Fingerprint line does not belong to its key (the file was changed)");
    return false;
  }
  return true;
}

FrameProblem UnwrapFrameKey(const OpeningKey& key, const FrameHeader& header, const uint8_t* frame,
                            uint8_t (&aesKey)[kAesKeySize]) {
  if (std::memcmp(header.Fingerprint, key.Fingerprint, kFingerprintSize) != 0) return FrameProblem::OtherKey;
  if (header.WrappedKeySize != key.ModulusSize) return FrameProblem::KeyNotUnwrapped;
  uint8_t unwrapped[kLargestWrappedKey];
  const size_t size = RsaOaepDecrypt(key, frame + WrappedKeyOffset(), header.WrappedKeySize, unwrapped,
                                     sizeof unwrapped);
  if (size == kAesKeySize) std::memcpy(aesKey, unwrapped, kAesKeySize);
  crypto::Wipe(unwrapped, sizeof unwrapped);
  return size == kAesKeySize ? FrameProblem::None : FrameProblem::KeyNotUnwrapped;
}

FrameProblem OpenPart(const uint8_t (&aesKey)[kAesKeySize], const FrameHeader& header, const uint8_t* frame,
                      uint8_t* out) {
  const crypto::GcmInput input{aesKey, frame + NonceOffset(header), frame, kHeaderSize};
  return crypto::AesGcmOpen(input, frame + CipherOffset(header), header.PartSize, frame + TagOffset(header), out)
             ? FrameProblem::None
             : FrameProblem::NotAuthentic;
}

}  // namespace seal
