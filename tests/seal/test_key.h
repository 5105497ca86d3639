#pragma once
// Test code only: a key pair made with CryptoAPI, its public key file as the
// lab's key maker writes it, and the opening of a frame with the pair's
// private key, so tests can check what the study programs seal.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "seal/key_file.h"
#include "seal/opener.h"
#include "seal/sealed_format.h"

namespace test_key {

inline std::vector<uint8_t> Sha256(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> digest(32);
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCryptHash(provider, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), digest.data(),
             32);
  BCryptCloseAlgorithmProvider(provider, 0);
  return digest;
}

struct KeyPair {
  HCRYPTPROV Provider = 0;
  HCRYPTKEY Key = 0;
  std::vector<uint8_t> SpkiDer;  // SubjectPublicKeyInfo
  std::vector<uint8_t> Fingerprint;

  KeyPair() = default;
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair() {
    if (Key != 0) CryptDestroyKey(Key);
    if (Provider != 0) CryptReleaseContext(Provider, 0);
  }
  bool Made() const { return Key != 0 && !SpkiDer.empty(); }

  // The public key file's text (empty when the DER does not fit).
  std::string PublicFile() const { return PublicFileFor(SpkiDer, Fingerprint); }

  static std::string PublicFileFor(const std::vector<uint8_t>& der, const std::vector<uint8_t>& fingerprint) {
    uint8_t stated[seal::kFingerprintSize];
    std::copy_n(fingerprint.begin(), seal::kFingerprintSize, stated);
    std::string text(seal::kLargestKeyFile, '\0');
    text.resize(seal::FormatKeyFile(seal::KeyFileKind::Public, der.data(), der.size(), stated, text.data(), text.size()));
    return text;
  }
};

// The lab's private key as files a lab might leave on a study PC: the key
// file --make-keys writes, and the bare PEM other tools write (no header
// lines). Made by the program's own key maker; empty when it failed.
struct SecretKeyFiles {
  std::string KeyFile;
  std::string BarePem;
  std::string EncryptedKeyFile;  // the key file with a passphrase
};
inline SecretKeyFiles MakeSecretKeyFiles() {
  seal::NewKeyPair pair;
  char reason[160] = "";
  if (!seal::MakeKeyPair(pair, reason, sizeof reason)) return {};
  std::string file(seal::kLargestKeyFile, '\0');
  file.resize(seal::FormatKeyFile(seal::KeyFileKind::Private, pair.PrivateDer, pair.PrivateSize, pair.Fingerprint,
                                  file.data(), file.size()));
  const size_t begin = file.find("-----BEGIN ");
  static constexpr uint8_t kPassphrase[] = "a lab's passphrase";
  uint8_t encrypted[seal::kLargestKeyDer];
  const size_t encryptedSize = seal::EncryptPrivateKeyInfo(pair.PrivateDer, pair.PrivateSize,
                                                           {kPassphrase, sizeof kPassphrase - 1}, 1000, encrypted,
                                                           sizeof encrypted);
  std::string locked(seal::kLargestKeyFile, '\0');
  locked.resize(seal::FormatKeyFile(seal::KeyFileKind::EncryptedPrivate, encrypted, encryptedSize, pair.Fingerprint,
                                    locked.data(), locked.size()));
  return {file, begin == std::string::npos ? std::string() : file.substr(begin), locked};
}

// DER of a SubjectPublicKeyInfo holding `algorithmOid` and the bit string `key`.
inline std::vector<uint8_t> EncodeSpki(const char* algorithmOid, const uint8_t* parameters, DWORD parametersSize,
                                       const uint8_t* key, DWORD keySize) {
  CERT_PUBLIC_KEY_INFO info{};
  info.Algorithm.pszObjId = const_cast<char*>(algorithmOid);
  info.Algorithm.Parameters.cbData = parametersSize;
  info.Algorithm.Parameters.pbData = const_cast<BYTE*>(parameters);
  info.PublicKey.cbData = keySize;
  info.PublicKey.pbData = const_cast<BYTE*>(key);
  DWORD size = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &info, 0, nullptr, nullptr, &size)) return {};
  std::vector<uint8_t> der(size);
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &info, 0, nullptr, der.data(), &size)) return {};
  der.resize(size);
  return der;
}

// A fresh RSA key pair of `bits` in an ephemeral CryptoAPI container.
inline void MakeKeyPair(DWORD bits, KeyPair& pair) {
  if (!CryptAcquireContextA(&pair.Provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return;
  if (!CryptGenKey(pair.Provider, AT_KEYEXCHANGE, (bits << 16) | CRYPT_EXPORTABLE, &pair.Key)) return;
  DWORD blobSize = 0;
  CryptExportKey(pair.Key, 0, PUBLICKEYBLOB, 0, nullptr, &blobSize);
  std::vector<uint8_t> blob(blobSize);
  if (!CryptExportKey(pair.Key, 0, PUBLICKEYBLOB, 0, blob.data(), &blobSize)) return;
  DWORD rsaSize = 0;
  CryptEncodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, blob.data(), 0, nullptr, nullptr, &rsaSize);
  std::vector<uint8_t> rsaPublicKey(rsaSize);
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, blob.data(), 0, nullptr, rsaPublicKey.data(),
                           &rsaSize)) {
    return;
  }
  static constexpr uint8_t kNullParameters[] = {0x05, 0x00};
  pair.SpkiDer = EncodeSpki(szOID_RSA_RSA, kNullParameters, sizeof kNullParameters, rsaPublicKey.data(), rsaSize);
  pair.Fingerprint = Sha256(pair.SpkiDer);
}

// Opens a frame with the pair's private key: the part, or false when the
// wrapped key or the GCM tag is refused.
inline bool OpenFrame(const KeyPair& pair, const uint8_t* frame, size_t size, std::vector<uint8_t>& part) {
  seal::FrameHeader header;
  if (seal::DecodeHeader(frame, size, header) != seal::HeaderProblem::None ||
      size < seal::FrameSize(header.WrappedKeySize, header.PartSize)) {
    return false;
  }
  std::vector<uint8_t> wrapped(frame + seal::WrappedKeyOffset(), frame + seal::NonceOffset(header));
  std::reverse(wrapped.begin(), wrapped.end());  // CryptoAPI reads little-endian
  DWORD keySize = static_cast<DWORD>(wrapped.size());
  if (!CryptDecrypt(pair.Key, 0, TRUE, CRYPT_OAEP, wrapped.data(), &keySize) || keySize != seal::kAesKeySize) return false;

  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_KEY_HANDLE gcmKey = nullptr;
  BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0);
  BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                    sizeof BCRYPT_CHAIN_MODE_GCM, 0);
  BCryptGenerateSymmetricKey(aes, &gcmKey, nullptr, 0, wrapped.data(), keySize, 0);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  std::vector<uint8_t> nonce(frame + seal::NonceOffset(header), frame + seal::CipherOffset(header));
  std::vector<uint8_t> additional(frame, frame + seal::kHeaderSize);
  std::vector<uint8_t> tag(frame + seal::TagOffset(header), frame + seal::TagOffset(header) + seal::kTagSize);
  info.pbNonce = nonce.data();
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = additional.data();
  info.cbAuthData = static_cast<ULONG>(additional.size());
  info.pbTag = tag.data();
  info.cbTag = static_cast<ULONG>(tag.size());
  part.assign(header.PartSize, 0);
  ULONG written = 0;
  const NTSTATUS status = BCryptDecrypt(gcmKey, const_cast<PUCHAR>(frame + seal::CipherOffset(header)), header.PartSize,
                                        &info, nullptr, 0, part.data(), header.PartSize, &written, 0);
  BCryptDestroyKey(gcmKey);
  BCryptCloseAlgorithmProvider(aes, 0);
  return status >= 0 && written == header.PartSize;
}

// A sealed file cut into its frames by their headers; false when a header
// is not one or the last frame is torn.
struct Frame {
  seal::FrameHeader Header;
  std::vector<uint8_t> Bytes;
};
inline bool SplitFrames(const std::string& file, std::vector<Frame>& frames) {
  frames.clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  for (size_t at = 0; at < file.size();) {
    Frame frame;
    if (seal::DecodeHeader(bytes + at, file.size() - at, frame.Header) != seal::HeaderProblem::None) return false;
    const size_t size = seal::FrameSize(frame.Header.WrappedKeySize, frame.Header.PartSize);
    if (size > file.size() - at) return false;
    frame.Bytes.assign(bytes + at, bytes + at + size);
    frames.push_back(std::move(frame));
    at += size;
  }
  return true;
}

// The part a frame seals, as text; "<not opened>" when the key refuses it.
inline std::string Opened(const KeyPair& pair, const Frame& frame) {
  std::vector<uint8_t> part;
  if (!OpenFrame(pair, frame.Bytes.data(), frame.Bytes.size(), part)) return "<not opened>";
  return std::string(part.begin(), part.end());
}

}  // namespace test_key
