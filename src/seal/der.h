#pragma once
// DER (ITU-T X.690) reading and writing, the little the key files need: a
// reader of nested elements that never reads past its span, and a writer
// that fails (length 0) rather than overflow. Plain encoding, no cryptography.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace seal {

// An unsigned big-endian integer without leading zero bytes (or a span of
// bytes to encode as one), pointing into the caller's buffer.
struct Bytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// The integer without its leading zero bytes.
inline Bytes WithoutLeadingZeros(Bytes integer) {
  while (integer.Size > 0 && integer.Data[0] == 0) {
    ++integer.Data;
    --integer.Size;
  }
  return integer;
}

namespace der {

namespace tags {
inline constexpr uint8_t kSequence = 0x30, kInteger = 0x02, kOctetString = 0x04, kBitString = 0x03,
                         kObjectId = 0x06, kNull = 0x05;
}  // namespace tags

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
    if (!Element(tags::kInteger, content) || content.size_ == 0 || (content.data_[0] & 0x80) != 0) return false;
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
  bool NextIs(uint8_t tag) const { return at_ < size_ && data_[at_] == tag; }
  const uint8_t* Rest() const { return data_ + at_; }
  // The whole span this reader reads (an element's content).
  Bytes All() const { return {data_, size_}; }
  // The next element's content if it has this tag, as bytes.
  bool Content(uint8_t tag, Bytes& content) {
    Reader inner(nullptr, 0);
    if (!Element(tag, inner)) return false;
    content = inner.All();
    return true;
  }
  // Whether the next element is the OBJECT IDENTIFIER with this content; read when it is.
  bool Oid(const uint8_t* oid, size_t size) {
    Reader copy = *this;
    Bytes content;
    if (!copy.Content(tags::kObjectId, content) || content.Size != size || std::memcmp(content.Data, oid, size) != 0)
      return false;
    *this = copy;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline constexpr size_t LengthSize(size_t length) { return length < 0x80 ? 1 : length < 0x100 ? 2 : length < 0x10000 ? 3 : 4; }
inline constexpr size_t ElementSize(size_t content) { return 1 + LengthSize(content) + content; }
// An INTEGER's content: a zero byte first when the top bit is set.
inline size_t IntegerContent(Bytes value) {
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
    Header(tags::kInteger, IntegerContent(value));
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
  Writer& Element(uint8_t tag, Bytes content) { return Header(tag, content.Size).Raw(content.Data, content.Size); }
  size_t Length() const { return failed_ ? 0 : used_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace der
}  // namespace seal
