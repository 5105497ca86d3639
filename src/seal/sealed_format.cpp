#include "seal/sealed_format.h"

#include <cstring>

namespace seal {
namespace {

constexpr size_t kKindOffset = 8;
constexpr size_t kConditionOffset = 10;
constexpr size_t kPieceOffset = 12;
constexpr size_t kStartOffset = 16;
constexpr size_t kWrappedSizeOffset = 30;
constexpr size_t kPartSizeOffset = 32;
constexpr size_t kFrameSizeOffset = 36;
constexpr size_t kFingerprintOffset = 40;
constexpr size_t kReservedOffset = 72;

void Put16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t Get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

uint32_t Get32(const uint8_t* in) {
  return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}

// Writes value as exactly `width` decimal digits.
void PutDigits(uint8_t* out, uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

bool GetDigits(const uint8_t* in, int width, uint16_t& value) {
  uint32_t result = 0;
  for (int i = 0; i < width; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    result = result * 10 + (in[i] - '0');
  }
  value = static_cast<uint16_t>(result);
  return true;
}

struct StartField {
  uint16_t RunStart::*Member;
  int Width;
  uint16_t Least, Most;
};

constexpr StartField kStartFields[] = {
    {&RunStart::Year, 4, 1601, 9999}, {&RunStart::Month, 2, 1, 12},  {&RunStart::Day, 2, 1, 31},
    {&RunStart::Hour, 2, 0, 23},      {&RunStart::Minute, 2, 0, 59}, {&RunStart::Second, 2, 0, 59},
};

bool DecodeStart(const uint8_t* in, RunStart& start) {
  for (const StartField& field : kStartFields) {
    uint16_t value = 0;
    if (!GetDigits(in, field.Width, value) || value < field.Least || value > field.Most) return false;
    start.*field.Member = value;
    in += field.Width;
  }
  return true;
}

bool KnownKind(uint16_t kind) { return kind >= uint16_t(PartKind::Record) && kind <= uint16_t(PartKind::LogPiece); }

}  // namespace

void EncodeHeader(const FrameHeader& header, uint8_t (&out)[kHeaderSize]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, kMagic, sizeof kMagic);
  Put16(out + kKindOffset, static_cast<uint16_t>(header.Kind));
  Put16(out + kConditionOffset, header.Condition);
  Put32(out + kPieceOffset, header.Piece);
  uint8_t* digits = out + kStartOffset;
  for (const StartField& field : kStartFields) {
    PutDigits(digits, header.Start.*field.Member, field.Width);
    digits += field.Width;
  }
  Put16(out + kWrappedSizeOffset, header.WrappedKeySize);
  Put32(out + kPartSizeOffset, header.PartSize);
  Put32(out + kFrameSizeOffset, static_cast<uint32_t>(FrameSize(header.WrappedKeySize, header.PartSize)));
  std::memcpy(out + kFingerprintOffset, header.Fingerprint, kFingerprintSize);
}

const char* DescribeProblem(HeaderProblem problem) {
  switch (problem) {
    case HeaderProblem::None: return "no problem";
    case HeaderProblem::NotSealed: return "not a sealed frame";
    case HeaderProblem::BadKind: return "unknown kind of sealed part";
    case HeaderProblem::BadStart: return "the run's start is not a date and time";
    case HeaderProblem::BadSizes: return "its lengths do not agree";
    case HeaderProblem::BadReserved: return "its reserved bytes are not zero";
  }
  return "unknown problem";
}

bool LooksSealed(const uint8_t* bytes, size_t size) {
  return size >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

HeaderProblem DecodeHeader(const uint8_t* bytes, size_t available, FrameHeader& header) {
  if (available < kHeaderSize || !LooksSealed(bytes, available)) return HeaderProblem::NotSealed;
  const uint16_t kind = Get16(bytes + kKindOffset);
  if (!KnownKind(kind)) return HeaderProblem::BadKind;
  FrameHeader h;
  h.Kind = static_cast<PartKind>(kind);
  h.Condition = Get16(bytes + kConditionOffset);
  h.Piece = Get32(bytes + kPieceOffset);
  if (!DecodeStart(bytes + kStartOffset, h.Start)) return HeaderProblem::BadStart;
  h.WrappedKeySize = Get16(bytes + kWrappedSizeOffset);
  h.PartSize = Get32(bytes + kPartSizeOffset);
  const uint32_t frameSize = Get32(bytes + kFrameSizeOffset);
  if (h.WrappedKeySize < kSmallestWrappedKey || h.WrappedKeySize > kLargestWrappedKey || h.PartSize > kLargestPart ||
      frameSize != FrameSize(h.WrappedKeySize, h.PartSize)) {
    return HeaderProblem::BadSizes;
  }
  std::memcpy(h.Fingerprint, bytes + kFingerprintOffset, kFingerprintSize);
  for (size_t i = kReservedOffset; i < kHeaderSize; ++i) {
    if (bytes[i] != 0) return HeaderProblem::BadReserved;
  }
  header = h;
  return HeaderProblem::None;
}

void FormatStart(const RunStart& start, char (&out)[20]) {
  uint8_t digits[kStartSize];
  uint8_t* at = digits;
  for (const StartField& field : kStartFields) {
    PutDigits(at, start.*field.Member, field.Width);
    at += field.Width;
  }
  const char* d = reinterpret_cast<const char*>(digits);
  const char layout[] = "YYYY-MM-DD hh:mm:ss";
  size_t next = 0;
  for (size_t i = 0; i < sizeof layout - 1; ++i) out[i] = (layout[i] == '-' || layout[i] == ' ' || layout[i] == ':') ? layout[i] : d[next++];
  out[19] = '\0';
}

}  // namespace seal
