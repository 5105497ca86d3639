#include "seal/rsa_der.h"

#include <cstring>

namespace seal {
namespace {

constexpr uint8_t kSequence = 0x30, kInteger = 0x02, kOctetString = 0x04, kBitString = 0x03;
// AlgorithmIdentifier { rsaEncryption (1.2.840.113549.1.1.1), NULL }.
constexpr uint8_t kRsaAlgorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                     0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
constexpr uint8_t kRsaOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};

// ---- Reading -------------------------------------------------------------

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next element's content if it has this tag; false otherwise.
  bool Element(uint8_t tag, Reader& content) {
    if (at_ + 2 > size_ || data_[at_] != tag) return false;
    size_t length = data_[at_ + 1];
    size_t next = at_ + 2;
    if (length & 0x80) {
      const size_t count = length & 0x7f;
      if (count == 0 || count > 3 || next + count > size_) return false;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | data_[next++];
    }
    if (length > size_ - next) return false;
    content = Reader(data_ + next, length);
    at_ = next + length;
    return true;
  }
  // A non-negative INTEGER, without its leading zeros.
  bool Integer(Bytes& value) {
    Reader content(nullptr, 0);
    if (!Element(kInteger, content) || content.size_ == 0 || (content.data_[0] & 0x80) != 0) return false;
    value = WithoutLeadingZeros({content.data_, content.size_});
    return true;
  }
  bool SmallInteger(uint8_t expected) {
    Bytes value;
    return Integer(value) && (expected == 0 ? value.Size == 0 : value.Size == 1 && value.Data[0] == expected);
  }
  bool StartsWith(const uint8_t* bytes, size_t count) const {
    return size_ - at_ >= count && std::memcmp(data_ + at_, bytes, count) == 0;
  }
  bool AtEnd() const { return at_ == size_; }
  const uint8_t* Rest() const { return data_ + at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool ParseRsaPrivateKey(Reader key, RsaPrivateParts& parts) {
  Reader fields(nullptr, 0);
  if (!key.Element(kSequence, fields) || !key.AtEnd() || !fields.SmallInteger(0)) return false;
  Bytes* const order[] = {&parts.Modulus,   &parts.PublicExponent, &parts.PrivateExponent, &parts.Prime1,
                          &parts.Prime2,    &parts.Exponent1,      &parts.Exponent2,       &parts.Coefficient};
  for (Bytes* part : order) {
    if (!fields.Integer(*part) || part->Size == 0) return false;
  }
  return fields.AtEnd();  // a multi-prime key (version 1) is not read
}

// ---- Writing -------------------------------------------------------------

constexpr size_t LengthSize(size_t length) { return length < 0x80 ? 1 : length < 0x100 ? 2 : length < 0x10000 ? 3 : 4; }
constexpr size_t ElementSize(size_t content) { return 1 + LengthSize(content) + content; }
// An INTEGER's content: a zero byte first when the top bit is set.
size_t IntegerContent(Bytes value) {
  if (value.Size == 0) return 1;
  return value.Size + ((value.Data[0] & 0x80) != 0 ? 1 : 0);
}

class Writer {
 public:
  Writer(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
  Writer& Header(uint8_t tag, size_t length) {
    Byte(tag);
    const size_t extra = LengthSize(length) - 1;
    if (extra == 0) return Byte(static_cast<uint8_t>(length));
    Byte(static_cast<uint8_t>(0x80 | extra));
    for (size_t i = extra; i-- > 0;) Byte(static_cast<uint8_t>(length >> (8 * i)));
    return *this;
  }
  Writer& Integer(Bytes value) {
    Header(kInteger, IntegerContent(value));
    if (value.Size == 0 || (value.Data[0] & 0x80) != 0) Byte(0);
    return Raw(value.Data, value.Size);
  }
  Writer& Raw(const uint8_t* bytes, size_t count) {
    if (used_ + count > capacity_) {
      failed_ = true;
      return *this;
    }
    if (count > 0) std::memcpy(out_ + used_, bytes, count);
    used_ += count;
    return *this;
  }
  Writer& Byte(uint8_t value) { return Raw(&value, 1); }
  size_t Length() const { return failed_ ? 0 : used_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

Bytes WithoutLeadingZeros(Bytes integer) {
  while (integer.Size > 0 && integer.Data[0] == 0) {
    ++integer.Data;
    --integer.Size;
  }
  return integer;
}

bool ParseRsaPrivateKeyInfo(const uint8_t* der, size_t size, RsaPrivateParts& parts) {
  Reader outer(der, size), info(nullptr, 0), algorithm(nullptr, 0), key(nullptr, 0);
  if (!outer.Element(kSequence, info) || !outer.AtEnd() || !info.SmallInteger(0)) return false;
  if (!info.Element(kSequence, algorithm) || !algorithm.StartsWith(kRsaOid, sizeof kRsaOid)) return false;
  if (!info.Element(kOctetString, key)) return false;
  // Optional attributes ([0]) may follow; the key does not depend on them.
  RsaPrivateParts read;
  if (!ParseRsaPrivateKey(key, read)) return false;
  parts = read;
  return true;
}

size_t EncodeRsaPrivateKeyInfo(const RsaPrivateParts& parts, uint8_t* out, size_t capacity) {
  const Bytes zero{};
  const Bytes order[] = {zero,         parts.Modulus, parts.PublicExponent, parts.PrivateExponent, parts.Prime1,
                         parts.Prime2, parts.Exponent1, parts.Exponent2,    parts.Coefficient};
  size_t fields = 0;
  for (Bytes b : order) fields += ElementSize(IntegerContent(WithoutLeadingZeros(b)));
  const size_t key = ElementSize(fields);
  const size_t info = ElementSize(IntegerContent(zero)) + sizeof kRsaAlgorithm + ElementSize(key);
  Writer w(out, capacity);
  w.Header(kSequence, info).Integer(zero).Raw(kRsaAlgorithm, sizeof kRsaAlgorithm);
  w.Header(kOctetString, key).Header(kSequence, fields);
  for (Bytes b : order) w.Integer(WithoutLeadingZeros(b));
  return w.Length();
}

size_t EncodeRsaPublicKeyInfo(Bytes modulus, Bytes publicExponent, uint8_t* out, size_t capacity) {
  modulus = WithoutLeadingZeros(modulus);
  publicExponent = WithoutLeadingZeros(publicExponent);
  const size_t fields = ElementSize(IntegerContent(modulus)) + ElementSize(IntegerContent(publicExponent));
  const size_t bits = 1 + ElementSize(fields);  // the unused-bits byte, then the key
  Writer w(out, capacity);
  w.Header(kSequence, sizeof kRsaAlgorithm + ElementSize(bits)).Raw(kRsaAlgorithm, sizeof kRsaAlgorithm);
  w.Header(kBitString, bits).Byte(0).Header(kSequence, fields).Integer(modulus).Integer(publicExponent);
  return w.Length();
}

}  // namespace seal
