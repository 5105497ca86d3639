// SHA-256 against the FIPS 180-4 examples (NIST) and messages whose
// lengths meet the padding's edges, each given whole and in pieces that
// cross the 64-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "export/files/sha256.h"

namespace {

struct Vector {
  const char* Name;
  std::string Message;
  const char* Digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"one million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // The length must fit after the one bit in the last block (55 bytes),
    // or a block of padding follows (56 to 63).
    {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {"120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
};

TEST(Sha256, GivesTheStandardDigestsWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(Sha256Hex(v.Message), v.Digest);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{65}, size_t{4099}}) {
      if (v.Message.size() > 2000 && piece < 63) continue;  // a million calls prove nothing more
      SCOPED_TRACE(piece);
      Sha256 hash;
      for (size_t at = 0; at < v.Message.size(); at += piece) {
        hash.Update(v.Message.data() + at, std::min(piece, v.Message.size() - at));
      }
      EXPECT_EQ(hash.FinishHex(), v.Digest);
    }
  }
}

TEST(Sha256, MessagesTakenInTurnStayApart) {
  // The manifest hashes one file after another, but nothing may tie one
  // hash's state to another's (a library context shared by mistake).
  const Vector& short_ = kVectors[1];
  const Vector& long_ = kVectors[3];
  Sha256 first, second;
  for (size_t at = 0; at < long_.Message.size(); ++at) {
    if (at < short_.Message.size()) first.Update(short_.Message.data() + at, 1);
    second.Update(long_.Message.data() + at, 1);
  }
  EXPECT_EQ(second.FinishHex(), long_.Digest);
  EXPECT_EQ(first.FinishHex(), short_.Digest);
}

TEST(Sha256, StartsAfreshAfterReset) {
  Sha256 hash;
  hash.Update("abd", 3);
  hash.FinishHex();
  hash.Reset();
  hash.Update("abc", 3);
  EXPECT_EQ(hash.FinishHex(), kVectors[1].Digest);
}

}  // namespace
