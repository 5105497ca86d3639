// The study programs' sealer (CNG and CryptoAPI), checked against a key pair
// made here: what the header says, that the frame opens with the private key
// and with nothing changed, and which key files it refuses and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/sealer.h"
#include "tests/seal/test_key.h"

namespace {

using test_key::KeyPair;

// Each test gets a freshly loaded sealing key from the suite's public key file, released again
// after the test.
class SealerTest : public ::testing::Test {
 protected:
  // One key pair serves every test in the suite; pair_ is created here and deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    pair_ = new KeyPair;
    test_key::MakeKeyPair(3072, *pair_);
  }
  static void TearDownTestSuite() { delete pair_; }

  void SetUp() override {
    // Without a made pair there is no key to load, so the test stops here.
    ASSERT_TRUE(pair_->Made());
    const std::string file = pair_->PublicFile();
    char reason[200] = "";
    ASSERT_TRUE(seal::LoadSealingKey(file.data(), file.size(), key_, reason, sizeof reason)) << reason;
  }
  void TearDown() override { seal::ReleaseSealingKey(key_); }

  std::vector<uint8_t> Seal(const seal::PartOfRun& run, const std::vector<uint8_t>& part) {
    // The buffer is sized for the largest wrapped key, then cut to what SealPart reports writing,
    // which is 0 when it seals nothing.
    std::vector<uint8_t> frame(seal::FrameSize(seal::kLargestWrappedKey, static_cast<uint32_t>(part.size())));
    frame.resize(seal::SealPart(key_, run, part.data(), static_cast<uint32_t>(part.size()), frame.data(), frame.size()));
    return frame;
  }

  static KeyPair* pair_;
  seal::SealingKey key_;
};

KeyPair* SealerTest::pair_ = nullptr;

std::vector<uint8_t> SomePart(size_t size) {
  std::vector<uint8_t> part(size);
  for (size_t i = 0; i < size; ++i) part[i] = static_cast<uint8_t>(i * 7 + 3);
  return part;
}

TEST_F(SealerTest, KeyCarriesTheFileFingerprintAndTheModulusLength) {
  EXPECT_TRUE(key_.Loaded);
  // A 3072-bit modulus is 384 bytes, the size of the wrapped key.
  EXPECT_EQ(key_.WrappedKeySize, 384u);
  EXPECT_EQ(std::vector<uint8_t>(key_.Fingerprint, key_.Fingerprint + 32), pair_->Fingerprint);
}

TEST_F(SealerTest, HeaderSaysWhatWasSealedAndTheFrameOpensToThePart) {
  struct Case {
    seal::PartKind Kind;
    uint16_t Condition;
    uint32_t Piece;
    size_t Size;
  };
  const Case cases[] = {
      {seal::PartKind::Record, 5, 0, 25682},
      {seal::PartKind::Copy, 8, 0, 25682},
      {seal::PartKind::LogPiece, 0, 0, 1},
      {seal::PartKind::LogPiece, 3, 17, 4096},
  };
  for (const Case& c : cases) {
    // Kind times 1000 plus piece tells the four cases apart in a failure message.
    SCOPED_TRACE(static_cast<int>(c.Kind) * 1000 + c.Piece);
    seal::PartOfRun run;
    run.Kind = c.Kind;
    run.Condition = c.Condition;
    run.Piece = c.Piece;
    run.Start = {2024, 3, 9, 14, 5, 59};
    const std::vector<uint8_t> part = SomePart(c.Size);
    const std::vector<uint8_t> frame = Seal(run, part);
    // Header 80, wrapped key 384, nonce 12, the part, tag 16: a 1-byte part gives 493.
    ASSERT_EQ(frame.size(), 80 + 384 + 12 + c.Size + 16);

    seal::FrameHeader header;
    ASSERT_EQ(seal::DecodeHeader(frame.data(), frame.size(), header), seal::HeaderProblem::None);
    EXPECT_EQ(header.Kind, c.Kind);
    EXPECT_EQ(header.Condition, c.Condition);
    EXPECT_EQ(header.Piece, c.Piece);
    EXPECT_EQ(header.Start, run.Start);
    EXPECT_EQ(header.WrappedKeySize, 384u);
    EXPECT_EQ(header.PartSize, c.Size);
    EXPECT_EQ(std::vector<uint8_t>(header.Fingerprint, header.Fingerprint + 32), pair_->Fingerprint);

    std::vector<uint8_t> opened;
    // Opening needs the pair's private key, so success shows the frame carries the part intact.
    ASSERT_TRUE(test_key::OpenFrame(*pair_, frame.data(), frame.size(), opened));
    EXPECT_EQ(opened, part);
  }
}

// The header is the cipher's additional data: a frame whose condition or
// piece number was changed, or whose part was changed, no longer opens.
TEST_F(SealerTest, ChangedHeaderOrPartDoesNotOpen) {
  seal::PartOfRun run;
  run.Condition = 2;
  run.Start = {2024, 3, 9, 14, 5, 59};
  const std::vector<uint8_t> frame = Seal(run, SomePart(600));
  ASSERT_FALSE(frame.empty());
  // Bytes 10, 12 and 20 lie in the clear header, 776 is byte 300 of the 600-byte part's cipher
  // text, and the last byte is in the tag.
  const size_t changedBytes[] = {10, 12, 20, 80 + 384 + 12 + 300, frame.size() - 1};
  for (size_t at : changedBytes) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> changed = frame;
    // Flipping one bit is the smallest possible change.
    changed[at] ^= 0x01;
    std::vector<uint8_t> opened;
    EXPECT_FALSE(test_key::OpenFrame(*pair_, changed.data(), changed.size(), opened));
  }
}

TEST_F(SealerTest, TwoSealsOfOnePartShareNoKeyNonceOrCipherText) {
  seal::PartOfRun run;
  run.Start = {2024, 3, 9, 14, 5, 59};
  const std::vector<uint8_t> part = SomePart(2000);
  const std::vector<uint8_t> first = Seal(run, part);
  const std::vector<uint8_t> second = Seal(run, part);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 80, second.begin()));  // the same clear header
  struct Span {
    const char* Name;
    size_t From, To;
  };
  // 384 wrapped-key bytes from 80, 12 nonce bytes from 464, and 2000 cipher bytes from 476 to
  // 2476.
  const Span spans[] = {{"wrapped key", 80, 464}, {"nonce", 464, 476}, {"cipher text", 476, 2476}};
  for (const Span& span : spans) {
    EXPECT_FALSE(std::equal(first.begin() + span.From, first.begin() + span.To, second.begin() + span.From)) << span.Name;
  }
}

TEST_F(SealerTest, TooSmallBufferOrUnloadedKeySealsNothing) {
  seal::PartOfRun run;
  run.Start = {2024, 3, 9, 14, 5, 59};
  const std::vector<uint8_t> part = SomePart(100);
  // 80 + 384 + 12 + 100 + 16 is 592; this buffer holds 591.
  std::vector<uint8_t> out(80 + 384 + 12 + 100 + 16 - 1);
  EXPECT_EQ(seal::SealPart(key_, run, part.data(), 100, out.data(), out.size()), 0u);
  // A default-constructed key has not been loaded.
  seal::SealingKey unloaded;
  out.resize(out.size() + 1);
  EXPECT_EQ(seal::SealPart(unloaded, run, part.data(), 100, out.data(), out.size()), 0u);
  // With exactly 592 bytes the same call writes the whole frame, so the first refusal came from
  // the size alone.
  EXPECT_EQ(seal::SealPart(key_, run, part.data(), 100, out.data(), out.size()), out.size());
}

// Key files the sealer must refuse, each with a reason that says what is
// wrong, and the key left unloaded.
TEST(SealerKeyFiles, DamagedOrUnsuitableFilesAreRefusedWithTheirReason) {
  KeyPair rsa3072;
  test_key::MakeKeyPair(3072, rsa3072);
  KeyPair rsa2048;
  test_key::MakeKeyPair(2048, rsa2048);
  ASSERT_TRUE(rsa3072.Made() && rsa2048.Made());

  std::string wrongFingerprint = rsa3072.PublicFile();
  // 13 is the length of "Fingerprint: ", so this is the first hex digit.
  const size_t fingerprintAt = wrongFingerprint.find("Fingerprint: ") + 13;
  // Swapping 0 and 1 changes the digit whatever it was.
  wrongFingerprint[fingerprintAt] = wrongFingerprint[fingerprintAt] == '0' ? '1' : '0';

  std::string flippedKey = rsa3072.PublicFile();  // one base64 letter of the key itself
  // The 26 characters of the BEGIN line and its CR LF make 28; 100 more lands inside the base64
  // body.
  const size_t keyAt = flippedKey.find("-----BEGIN PUBLIC KEY-----") + 28 + 100;
  flippedKey[keyAt] = flippedKey[keyAt] == 'A' ? 'B' : 'A';

  std::string privateKind = rsa3072.PublicFile();
  // 12 and 10 are the lengths of "BEGIN PUBLIC" and "END PUBLIC".
  privateKind.replace(privateKind.find("BEGIN PUBLIC"), 12, "BEGIN PRIVATE");
  privateKind.replace(privateKind.find("END PUBLIC"), 10, "END PRIVATE");

  const std::vector<uint8_t> garbage = SomePart(300);  // base64 of bytes that are no DER, fingerprint right
  const std::string notDer = KeyPair::PublicFileFor(garbage, test_key::Sha256(garbage));

  // An elliptic-curve key (P-256): a public key, but not one sealing uses.
  static constexpr uint8_t kP256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
  std::vector<uint8_t> point(65, 0x11);
  point[0] = 0x04;
  // A well-formed public key of another algorithm, so its refusal has to name the algorithm, not
  // the encoding.
  const std::vector<uint8_t> ecDer = test_key::EncodeSpki(szOID_ECC_PUBLIC_KEY, kP256, sizeof kP256, point.data(), 65);
  const std::string ecKey = KeyPair::PublicFileFor(ecDer, test_key::Sha256(ecDer));

  struct Case {
    const char* Name;
    std::string Text;
    const char* Reason;
  };
  const Case cases[] = {
      {"empty", "", "no BEGIN and END"},
      {"some other text", "results of 12 March\r\n", "no BEGIN and END"},
      {"fingerprint changed", wrongFingerprint, "does not match its Fingerprint line"},
      {"key changed", flippedKey, "does not match its Fingerprint line"},
      {"private key's armour", privateKind, "other key of the pair"},
      {"not a key inside", notDer, "not a public key Windows can read"},
      {"elliptic-curve key", ecKey, "not an RSA key"},
      {"2048-bit key", rsa2048.PublicFile(), "3072 to 8192 bits"},
      {"far too large", std::string(seal::kLargestKeyFile + 1, 'A'), "far larger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    seal::SealingKey key;
    char reason[200] = "";
    EXPECT_FALSE(seal::LoadSealingKey(c.Text.data(), c.Text.size(), key, reason, sizeof reason));
    EXPECT_FALSE(key.Loaded);
    EXPECT_NE(std::string(reason).find(c.Reason), std::string::npos) << reason;
  }
  // A good file still loads after a refused one, into the same key.
  seal::SealingKey key;
  char reason[200] = "";
  // The refused file must leave nothing behind that stops the next load.
  EXPECT_FALSE(seal::LoadSealingKey(wrongFingerprint.data(), wrongFingerprint.size(), key, reason, sizeof reason));
  const std::string good = rsa3072.PublicFile();
  EXPECT_TRUE(seal::LoadSealingKey(good.data(), good.size(), key, reason, sizeof reason)) << reason;
  seal::ReleaseSealingKey(key);
  // Releasing marks the key unloaded again.
  EXPECT_FALSE(key.Loaded);
}

}  // namespace
