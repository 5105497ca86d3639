// The sealed files' clear header and the key files' text: what a reader
// believes of a frame before it holds any key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "seal/key_file.h"
#include "seal/sealed_format.h"

namespace {

using seal::FrameHeader;
using seal::HeaderProblem;
using seal::KeyFileKind;
using seal::KeyFileProblem;

// A header whose fields all hold values unlike their neighbours, the starting point of each test
// below.
FrameHeader SampleHeader() {
  FrameHeader h;
  h.Kind = seal::PartKind::LogPiece;
  h.Condition = 7;
  h.Piece = 70000;
  h.Start = {2026, 12, 14, 9, 5, 59};
  h.WrappedKeySize = 384;
  h.PartSize = 25682;
  // Bytes from 0xA0 upwards, so a fingerprint copied shifted or reversed would not compare equal.
  for (size_t i = 0; i < seal::kFingerprintSize; ++i) h.Fingerprint[i] = static_cast<uint8_t>(0xA0 + i);
  return h;
}

TEST(SealedHeader, EveryFieldComesBackAndTheStartIsReadableText) {
  uint8_t bytes[seal::kHeaderSize];
  seal::EncodeHeader(SampleHeader(), bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "IATSEAL1");
  // The start is written as fourteen digits from byte 16, year through second.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 16, 14), "20261214090559");
  // The frame's length: header, wrapped key, nonce, part, tag.
  const uint32_t frame = bytes[36] | bytes[37] << 8 | bytes[38] << 16 | bytes[39] << 24;
  // 80 + 384 + 12 + 25682 + 16 = 26174.
  EXPECT_EQ(frame, 80u + 384 + 12 + 25682 + 16);

  FrameHeader back;
  ASSERT_EQ(seal::DecodeHeader(bytes, sizeof bytes, back), HeaderProblem::None);
  const FrameHeader want = SampleHeader();
  EXPECT_EQ(back.Kind, want.Kind);
  EXPECT_EQ(back.Condition, want.Condition);
  EXPECT_EQ(back.Piece, want.Piece);
  EXPECT_EQ(back.Start, want.Start);
  EXPECT_EQ(back.WrappedKeySize, want.WrappedKeySize);
  EXPECT_EQ(back.PartSize, want.PartSize);
  EXPECT_EQ(std::memcmp(back.Fingerprint, want.Fingerprint, seal::kFingerprintSize), 0);
  // The tag is the last 16 bytes, so it begins at 26174 - 16 = 26158.
  EXPECT_EQ(seal::TagOffset(back), 80u + 384 + 12 + 25682);

  // 19 characters of "YYYY-MM-DD hh:mm:ss" plus the NUL.
  char start[20];
  seal::FormatStart(back.Start, start);
  EXPECT_STREQ(start, "2026-12-14 09:05:59");
}

TEST(SealedHeader, DamageIsNamedNeverBelieved) {
  struct Case {
    const char* What;
    size_t Offset;
    std::string Bytes;  // written over the header at Offset
    HeaderProblem Problem;
  };
  // Offsets follow the encoded sample: after the year digits at 16, the month sits at 20 and the
  // hour at 24; byte 75 lies inside the 80-byte header.
  const Case cases[] = {
      {"magic", 3, "x", HeaderProblem::NotSealed},
      {"kind 0", 8, std::string(1, '\0'), HeaderProblem::BadKind},
      {"kind 4", 8, "\x04", HeaderProblem::BadKind},
      {"start not a digit", 20, "x", HeaderProblem::BadStart},
      {"month 13", 20, "13", HeaderProblem::BadStart},
      {"hour 29", 24, "29", HeaderProblem::BadStart},
      {"wrapped key too small", 31, std::string(1, '\0'), HeaderProblem::BadSizes},
      {"part length not the frame's", 33, "\x10", HeaderProblem::BadSizes},
      {"frame length", 39, "\x01", HeaderProblem::BadSizes},
      {"reserved", 75, "\x01", HeaderProblem::BadReserved},
  };
  for (const Case& c : cases) {
    uint8_t bytes[seal::kHeaderSize];
    seal::EncodeHeader(SampleHeader(), bytes);
    // c.Bytes.size() decides how many bytes are written, so std::string(1, '\0') writes one NUL
    // where a "\0" literal would write nothing.
    std::memcpy(bytes + c.Offset, c.Bytes.data(), c.Bytes.size());
    FrameHeader back;
    EXPECT_EQ(seal::DecodeHeader(bytes, sizeof bytes, back), c.Problem) << c.What;
  }
  uint8_t bytes[seal::kHeaderSize];
  seal::EncodeHeader(SampleHeader(), bytes);
  FrameHeader back;
  // One byte short of a full header counts as not sealed at all, not as damage.
  EXPECT_EQ(seal::DecodeHeader(bytes, seal::kHeaderSize - 1, back), HeaderProblem::NotSealed) << "a torn header";
  // The eight magic bytes alone are enough to recognise a sealed file; seven are not.
  EXPECT_TRUE(seal::LooksSealed(bytes, 8));
  EXPECT_FALSE(seal::LooksSealed(bytes, 7));
}

TEST(KeyFileText, Base64FollowsTheStandardsVectors) {
  // RFC 4648, section 10.
  const char* vectors[][2] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    char encoded[16] = {};
    const size_t n = seal::Base64Encode(reinterpret_cast<const uint8_t*>(v[0]), std::strlen(v[0]), encoded, sizeof encoded);
    EXPECT_EQ(std::string(encoded, n), v[1]);
    uint8_t decoded[16];
    // Starting at 99 catches a decoder that leaves written unset for the empty input.
    size_t written = 99;
    ASSERT_TRUE(seal::Base64Decode(v[1], std::strlen(v[1]), decoded, sizeof decoded, written)) << v[1];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), written), v[0]);
  }
  // A short final group, padding followed by more data, three pad characters, a character outside
  // the alphabet, and a letter after padding.
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v!", "Zg=a"}) {
    uint8_t decoded[16];
    size_t written = 0;
    EXPECT_FALSE(seal::Base64Decode(bad, std::strlen(bad), decoded, sizeof decoded, written)) << bad;
  }
}

struct KeyText {
  std::string Text;
  uint8_t Fingerprint[seal::kFingerprintSize];
  std::vector<uint8_t> Der;
};

// Builds a file from predictable DER bytes (i * 31 + 7) and a fingerprint of i * 9, so 0, 9, 18,
// 27, 36 and 45 give the "0009 121B 242D" checked below.
KeyText MakeKeyFile(KeyFileKind kind, size_t derSize) {
  KeyText key;
  for (size_t i = 0; i < derSize; ++i) key.Der.push_back(static_cast<uint8_t>(i * 31 + 7));
  for (size_t i = 0; i < seal::kFingerprintSize; ++i) key.Fingerprint[i] = static_cast<uint8_t>(i * 9);
  std::string out(seal::kLargestKeyFile, '\0');
  // FormatKeyFile returns the file's length, so the string shrinks to exactly the text written.
  out.resize(seal::FormatKeyFile(kind, key.Der.data(), key.Der.size(), key.Fingerprint, out.data(), out.size()));
  key.Text = out;
  return key;
}

TEST(KeyFileText, WhatIsWrittenIsReadBackForEveryLengthOfTheArmoursLastLine) {
  for (const KeyFileKind kind : {KeyFileKind::Public, KeyFileKind::Private}) {
    // 47, 48 and 49 bytes end their base64 with one pad, none and two; 1 byte needs two, and 422
    // and 1793 one each.
    for (const size_t size : {1u, 47u, 48u, 49u, 422u, 1793u}) {
      const KeyText key = MakeKeyFile(kind, size);
      ASSERT_FALSE(key.Text.empty());
      static seal::ParsedKeyFile parsed;
      ASSERT_EQ(seal::ParseKeyFile(key.Text.data(), key.Text.size(), kind, parsed), KeyFileProblem::None) << size;
      EXPECT_EQ(std::vector<uint8_t>(parsed.Der, parsed.Der + parsed.DerSize), key.Der);
      EXPECT_EQ(std::memcmp(parsed.StatedFingerprint, key.Fingerprint, seal::kFingerprintSize), 0);
    }
  }
  const KeyText pub = MakeKeyFile(KeyFileKind::Public, 10);
  EXPECT_NE(pub.Text.find("Fingerprint: 0009 121B 242D"), std::string::npos);
  EXPECT_NE(pub.Text.find("iatstudy.public"), std::string::npos) << "it says how sealed saving is turned on";
  EXPECT_EQ(MakeKeyFile(KeyFileKind::Private, 10).Text.find("iatstudy private key\r\nSECRET."), 0u);
}

TEST(KeyFileText, AFileThatIsNotTheExpectedKeyIsRefusedWithItsReason) {
  const KeyText pub = MakeKeyFile(KeyFileKind::Public, 300);
  // Each change must find its text; otherwise the case would run on the unchanged file and test
  // nothing.
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = pub.Text;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* What;
    std::string Text;
    KeyFileKind Expected;
    KeyFileProblem Problem;
  };
  // " 0E17" is the last fingerprint group: i * 9 for bytes 30 and 31 gives 270 and 279, which wrap
  // to 0x0E and 0x17.
  const Case cases[] = {
      {"the other key of the pair", pub.Text, KeyFileKind::Private, KeyFileProblem::OtherKind},
      {"empty", "", KeyFileKind::Public, KeyFileProblem::NoKeyBlock},
      {"no end line", changed("-----END PUBLIC KEY-----", ""), KeyFileKind::Public, KeyFileProblem::NoKeyBlock},
      {"damaged armour", changed("\r\n-----END", "*\r\n-----END"), KeyFileKind::Public, KeyFileProblem::BadBase64},
      {"no fingerprint line", changed("Fingerprint: ", "Fingertip: "), KeyFileKind::Public,
       KeyFileProblem::NoFingerprint},
      {"short fingerprint", changed(" 0E17", ""), KeyFileKind::Public, KeyFileProblem::NoFingerprint},
      {"not hex", changed("0009", "00G9"), KeyFileKind::Public, KeyFileProblem::NoFingerprint},
      {"far too large", std::string(seal::kLargestKeyFile + 1, 'A'), KeyFileKind::Public, KeyFileProblem::TooLarge},
  };
  for (const Case& c : cases) {
    static seal::ParsedKeyFile parsed;
    EXPECT_EQ(seal::ParseKeyFile(c.Text.data(), c.Text.size(), c.Expected, parsed), c.Problem) << c.What;
    // Each problem tested must have its own description, not the fallback text.
    EXPECT_STRNE(seal::DescribeProblem(c.Problem), "unknown problem");
  }
}

}  // namespace
