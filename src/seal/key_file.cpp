#include "seal/key_file.h"

#include <cstring>
#include <string_view>

namespace seal {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kArmourLine = 64;
constexpr std::string_view kFingerprintLabel = "Fingerprint: ";
constexpr char kHexDigits[] = "0123456789ABCDEF";

struct KindText {
  std::string_view Title;
  std::string_view Explanation;
  std::string_view Begin;
  std::string_view End;
};

constexpr KindText kPublicText{
    "iatstudy public key",
    "This key seals the study's results. A study program whose folder holds a copy of this file\r\n"
    "named iatstudy.public saves every record sealed: only the matching private key opens them.\r\n"
    "This file holds no secret.",
    "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"};

constexpr KindText kPrivateText{
    "iatstudy private key",
    "SECRET. This key opens the results sealed for the public key with the fingerprint below.\r\n"
    "Keep it off the study PCs. Keep a second copy in a safe place: without this key nobody can\r\n"
    "read the sealed results.",
    "-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----"};

constexpr KindText kEncryptedPrivateText{
    "iatstudy private key",
    "SECRET. This key opens the results sealed for the public key with the fingerprint below. It is\r\n"
    "encrypted with the lab's passphrase, which iatstudy-export --key asks for. Keep it off the study\r\n"
    "PCs. Keep a second copy and the passphrase in safe places: without both nobody can read the\r\n"
    "sealed results.",
    "-----BEGIN ENCRYPTED PRIVATE KEY-----", "-----END ENCRYPTED PRIVATE KEY-----"};

const KindText& TextOf(KeyFileKind kind) {
  switch (kind) {
    case KeyFileKind::Public: return kPublicText;
    case KeyFileKind::Private: return kPrivateText;
    case KeyFileKind::EncryptedPrivate: return kEncryptedPrivateText;
  }
  return kPublicText;
}

// Where the armour of a key file of the expected kind begins and ends; false
// when it has none.
bool FindArmour(std::string_view text, KeyFileKind expected, const KindText*& found, size_t& begin, size_t& end) {
  const KeyFileKind kinds[] = {expected, KeyFileKind::EncryptedPrivate};
  for (size_t i = 0; i < (expected == KeyFileKind::Public ? 1u : 2u); ++i) {
    found = &TextOf(kinds[i]);
    begin = text.find(found->Begin);
    end = begin == std::string_view::npos ? begin : text.find(found->End, begin);
    if (begin != std::string_view::npos && end != std::string_view::npos) return true;
  }
  return false;
}

class Appender {
 public:
  Appender(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  Appender& Add(std::string_view text) {
    if (used_ + text.size() > capacity_) {
      failed_ = true;
      return *this;
    }
    std::memcpy(out_ + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  Appender& Line(std::string_view text) { return Add(text).Add("\r\n"); }
  size_t Length() const { return failed_ ? 0 : used_; }

 private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool failed_ = false;
};

int Sextet(char c) {
  const char* at = std::strchr(kAlphabet, c);
  return (c == '\0' || at == nullptr) ? -1 : static_cast<int>(at - kAlphabet);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The stated fingerprint from the text's "Fingerprint:" line.
bool ReadFingerprint(std::string_view text, uint8_t (&out)[kFingerprintSize]) {
  const size_t at = text.find(kFingerprintLabel);
  if (at == std::string_view::npos) return false;
  size_t digits = 0;
  for (size_t i = at + kFingerprintLabel.size(); i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) {
    if (text[i] == ' ') continue;
    const int value = HexValue(text[i]);
    if (value < 0 || digits == 2 * kFingerprintSize) return false;
    if (digits % 2 == 0) out[digits / 2] = 0;
    out[digits / 2] = static_cast<uint8_t>(out[digits / 2] * 16 + value);
    ++digits;
  }
  return digits == 2 * kFingerprintSize;
}

}  // namespace

void FormatFingerprint(const uint8_t (&fingerprint)[kFingerprintSize], char (&out)[kFingerprintTextSize]) {
  size_t at = 0;
  for (size_t i = 0; i < kFingerprintSize; ++i) {
    if (i > 0 && i % 2 == 0) out[at++] = ' ';
    out[at++] = kHexDigits[fingerprint[i] >> 4];
    out[at++] = kHexDigits[fingerprint[i] & 15];
  }
  out[at] = '\0';
}

size_t Base64Encode(const uint8_t* bytes, size_t size, char* out, size_t capacity) {
  const size_t needed = (size + 2) / 3 * 4;
  if (needed > capacity) return 0;
  size_t at = 0;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t left = static_cast<uint32_t>(size - i);
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out[at++] = kAlphabet[(group >> 18) & 63];
    out[at++] = kAlphabet[(group >> 12) & 63];
    out[at++] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out[at++] = left > 2 ? kAlphabet[group & 63] : '=';
  }
  return at;
}

bool Base64Decode(const char* text, size_t size, uint8_t* out, size_t capacity, size_t& written) {
  uint32_t group = 0;
  int count = 0;
  int padding = 0;
  written = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++padding;
      if (padding > 2) return false;
      group <<= 6;
      ++count;
    } else {
      const int value = Sextet(c);
      if (value < 0 || padding > 0) return false;
      group = (group << 6) | static_cast<uint32_t>(value);
      ++count;
    }
    if (count == 4) {
      const int bytes = 3 - padding;
      if (bytes < 1 || written + static_cast<size_t>(bytes) > capacity) return false;
      for (int k = 0; k < bytes; ++k) out[written++] = static_cast<uint8_t>(group >> (16 - 8 * k));
      group = 0;
      count = 0;
      if (padding > 0) padding = 3;  // nothing may follow a padded group
    }
  }
  return count == 0;
}

size_t FormatKeyFile(KeyFileKind kind, const uint8_t* der, size_t derSize,
                     const uint8_t (&fingerprint)[kFingerprintSize], char* out, size_t capacity) {
  const KindText& text = TextOf(kind);
  char fingerprintText[kFingerprintTextSize];
  FormatFingerprint(fingerprint, fingerprintText);
  char armour[(kLargestKeyDer + 2) / 3 * 4];
  const size_t armourSize = derSize <= kLargestKeyDer ? Base64Encode(der, derSize, armour, sizeof armour) : 0;
  if (armourSize == 0) return 0;
  Appender file(out, capacity);
  file.Line(text.Title).Line(text.Explanation).Add(kFingerprintLabel).Line(fingerprintText).Line(text.Begin);
  for (size_t at = 0; at < armourSize; at += kArmourLine) {
    file.Line(std::string_view(armour + at, armourSize - at < kArmourLine ? armourSize - at : kArmourLine));
  }
  file.Line(text.End);
  return file.Length();
}

const char* DescribeProblem(KeyFileProblem problem) {
  switch (problem) {
    case KeyFileProblem::None: return "no problem";
    case KeyFileProblem::TooLarge: return "it is far larger than a key file";
    case KeyFileProblem::NoKeyBlock: return "it holds no key (no BEGIN and END lines)";
    case KeyFileProblem::OtherKind: return "it holds the other key of the pair";
    case KeyFileProblem::BadBase64: return "its key text is damaged (not base64)";
    case KeyFileProblem::NoFingerprint: return "its Fingerprint line is missing or damaged";
  }
  return "unknown problem";
}

KeyFileProblem ParseKeyFile(const char* data, size_t size, KeyFileKind expected, ParsedKeyFile& parsed) {
  if (size > kLargestKeyFile) return KeyFileProblem::TooLarge;
  const std::string_view text(data, size);
  const KindText* want = nullptr;
  size_t begin = 0, end = 0;
  if (!FindArmour(text, expected, want, begin, end)) {
    const bool other = expected == KeyFileKind::Public
                           ? text.find(kPrivateText.Begin) != std::string_view::npos ||
                                 text.find(kEncryptedPrivateText.Begin) != std::string_view::npos
                           : text.find(kPublicText.Begin) != std::string_view::npos;
    return other ? KeyFileProblem::OtherKind : KeyFileProblem::NoKeyBlock;
  }
  parsed.Encrypted = want == &kEncryptedPrivateText;
  const size_t body = begin + want->Begin.size();
  if (!Base64Decode(data + body, end - body, parsed.Der, sizeof parsed.Der, parsed.DerSize) || parsed.DerSize == 0) {
    return KeyFileProblem::BadBase64;
  }
  const std::string_view header = text.substr(0, begin);
  parsed.HasFingerprint = header.find(kFingerprintLabel) != std::string_view::npos;
  if (!parsed.HasFingerprint && expected != KeyFileKind::Public) return KeyFileProblem::None;
  if (!ReadFingerprint(header, parsed.StatedFingerprint)) return KeyFileProblem::NoFingerprint;
  return KeyFileProblem::None;
}

bool IsEncryptedKeyFile(const char* text, size_t size) {
  ParsedKeyFile parsed;
  return ParseKeyFile(text, size, KeyFileKind::Private, parsed) == KeyFileProblem::None && parsed.Encrypted;
}

}  // namespace seal
