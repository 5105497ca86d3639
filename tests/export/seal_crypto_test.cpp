// The cryptography of sealed files against published vectors, on whichever
// platform the test runs (OpenSSL natively, CNG and CryptoAPI on Wine), and
// the key files' DER against the platform's own key maker.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "seal/crypto.h"
#include "seal/opener.h"
#include "seal/rsa_der.h"
#include "seal/secret_keys.h"

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0) continue;  // spaces between the groups
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  return bytes;
}

// AES-256-GCM with 96-bit nonces: test cases 13 to 16 of McGrew and Viega,
// "The Galois/Counter Mode of Operation (GCM)", the 256-bit keys. (Cases 17
// and 18 use nonces of 8 and 60 bytes, which the format never does.)
struct GcmVector {
  const char* Name;
  const char* Key;
  const char* Nonce;
  const char* Plain;
  const char* Additional;
  const char* Cipher;
  const char* Tag;
};

constexpr const char* kKeyZero = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char* kKeyFeff = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* kPlain64 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
constexpr const char* kCipher64 =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

const GcmVector kGcmVectors[] = {
    {"case 13", kKeyZero, "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14", kKeyZero, "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 15", kKeyFeff, "cafebabefacedbaddecaf888", kPlain64, "", kCipher64, "b094dac5d93471bdec1a502270e3cc6c"},
    {"case 16", kKeyFeff, "cafebabefacedbaddecaf888", nullptr, "feedfacedeadbeeffeedfacedeadbeefabaddad2", nullptr,
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(SealCrypto, AesGcmKnownAnswers) {
  for (const GcmVector& v : kGcmVectors) {
    SCOPED_TRACE(v.Name);
    const std::vector<uint8_t> key = Hex(v.Key), nonce = Hex(v.Nonce), additional = Hex(v.Additional);
    // Case 16 is case 15's text without its last 4 bytes, with additional data.
    std::vector<uint8_t> plain = Hex(v.Plain != nullptr ? v.Plain : kPlain64);
    std::vector<uint8_t> cipher = Hex(v.Cipher != nullptr ? v.Cipher : kCipher64);
    if (v.Plain == nullptr) {
      plain.resize(60);
      cipher.resize(60);
    }
    const std::vector<uint8_t> tag = Hex(v.Tag);
    const seal::crypto::GcmInput input{key.data(), nonce.data(), additional.data(), additional.size()};

    std::vector<uint8_t> sealed(plain.size() + 1), sealedTag(seal::kTagSize);
    ASSERT_TRUE(seal::crypto::AesGcmSeal(input, plain.data(), plain.size(), sealed.data(), sealedTag.data()));
    sealed.resize(plain.size());
    EXPECT_EQ(sealed, cipher);
    EXPECT_EQ(sealedTag, tag);

    std::vector<uint8_t> opened(cipher.size() + 1);
    ASSERT_TRUE(seal::crypto::AesGcmOpen(input, cipher.data(), cipher.size(), tag.data(), opened.data()));
    opened.resize(cipher.size());
    EXPECT_EQ(opened, plain);

    // One bit changed in the tag, the text or the additional data: refused.
    std::vector<uint8_t> badTag = tag;
    badTag[5] ^= 0x01;
    EXPECT_FALSE(seal::crypto::AesGcmOpen(input, cipher.data(), cipher.size(), badTag.data(), opened.data()));
    if (!cipher.empty()) {
      std::vector<uint8_t> badCipher = cipher;
      badCipher.back() ^= 0x80;
      EXPECT_FALSE(seal::crypto::AesGcmOpen(input, badCipher.data(), badCipher.size(), tag.data(), opened.data()));
    }
    if (!additional.empty()) {
      std::vector<uint8_t> badAdditional = additional;
      badAdditional[0] ^= 0x01;
      const seal::crypto::GcmInput moved{key.data(), nonce.data(), badAdditional.data(), badAdditional.size()};
      EXPECT_FALSE(seal::crypto::AesGcmOpen(moved, cipher.data(), cipher.size(), tag.data(), opened.data()));
    }
  }
}

TEST(SealCrypto, Sha256KnownAnswer) {
  // FIPS 180-2, appendix B.1: "abc".
  const uint8_t abc[] = {'a', 'b', 'c'};
  uint8_t digest[seal::kFingerprintSize];
  ASSERT_TRUE(seal::crypto::Sha256(abc, sizeof abc, digest));
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + sizeof digest),
            Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// RSAES-OAEP with SHA-1: RSA Laboratories' PKCS #1 v2.1 vectors
// (oaep-vect.txt), example 1, a 1024-bit key, messages 1.1 and 1.6.
constexpr const char* kOaepModulus =
    "a8b3b284af8eb50b387034a860f146c4919f318763cd6c5598c8ae4811a1e0abc4c7e0b082d693a5e7fced675cf4668512772c0cbc64a742"
    "c6c630f533c8cc72f62ae833c40bf25842e984bb78bdbf97c0107d55bdb662f5c4e0fab9845cb5148ef7392dd3aaff93ae1e6b667bb3d424"
    "7616d4f5ba10d4cfd226de88d39f16fb";
constexpr const char* kOaepPrivateExponent =
    "53339cfdb79fc8466a655c7316aca85c55fd8f6dd898fdaf119517ef4f52e8fd8e258df93fee180fa0e4ab29693cd83b152a553d4ac4d181"
    "2b8b9fa5af0e7f55fe7304df41570926f3311f15c4d65a732c483116ee3d3d2d0af3549ad9bf7cbfb78ad884f84d5beb04724dc7369b31de"
    "f37d0cf539e9cfcdd3de653729ead5d1";
constexpr const char* kOaepPrime1 =
    "d32737e7267ffe1341b2d5c0d150a81b586fb3132bed2f8d5262864a9cb9f30af38be448598d413a172efb802c21acf1c11c520c2f26a471"
    "dcad212eac7ca39d";
constexpr const char* kOaepPrime2 =
    "cc8853d1d54da630fac004f471f281c7b8982d8224a490edbeb33d3e3d5cc93c4765703d1dd791642f1f116a0dd852be2419b2af72bfe9a0"
    "30e860b0288b5d77";
constexpr const char* kOaepExponent1 =
    "0e12bf1718e9cef5599ba1c3882fe8046a90874eefce8f2ccc20e4f2741fb0a33a3848aec9c9305fbecbd2d76819967d4671acc6431e4037"
    "968db37878e695c1";
constexpr const char* kOaepExponent2 =
    "95297b0f95a2fa67d00707d609dfd4fc05c89dafc2ef6d6ea55bec771ea333734d9251e79082ecda866efef13c459e1a631386b7e354c899"
    "f5f112ca85d71583";
constexpr const char* kOaepCoefficient =
    "4f456c502493bdc0ed2ab756a3a6ed4d67352a697d4216e93212b127a63d5411ce6fa98d5dbefd73263e3728142743818166ed7dd63687dd"
    "2a8ca1d2f4fbd8e1";

struct OaepVector {
  const char* Name;
  const char* Message;
  const char* Cipher;
};
const OaepVector kOaepVectors[] = {
    {"example 1.1", "6628194e12073db03ba94cda9ef9532397d50dba79b987004afefe34",
     "354fe67b4a126d5d35fe36c777791a3f7ba13def484e2d3908aff722fad468fb21696de95d0be911c2d3174f8afcc201035f7b6d8e6940"
     "2de5451618c21a535fa9d7bfc5b8dd9fc243f8cf927db31322d6e881eaa91a996170e657a05a266426d98c88003f8477c1227094a0d9fa"
     "1e8c4024309ce1ecccb5210035d47ac72e8a"},
    {"example 1.6", "26521050844271",
     "42cee2617b1ecea4db3f4829386fbd61dafbf038e180d837c96366df24c097b4ab0fac6bdf590d821c9f10642e681ad05b8d78b378c0f46c"
     "e2fad63f74e0ad3df06b075d7eb5f5636f8d403b9059ca761b5c62bb52aa45002ea70baace08ded243b9d8cbd62a68ade265832b56564e"
     "43a6fa42ed199a099769742df1539e8255"},
};

// The OAEP vectors' key as PKCS #8 DER.
std::vector<uint8_t> OaepKeyDer() {
  const std::vector<uint8_t> n = Hex(kOaepModulus), e = Hex("010001"), d = Hex(kOaepPrivateExponent),
                             p = Hex(kOaepPrime1), q = Hex(kOaepPrime2), dp = Hex(kOaepExponent1),
                             dq = Hex(kOaepExponent2), qinv = Hex(kOaepCoefficient);
  seal::RsaPrivateParts parts;
  parts.Modulus = {n.data(), n.size()};
  parts.PublicExponent = {e.data(), e.size()};
  parts.PrivateExponent = {d.data(), d.size()};
  parts.Prime1 = {p.data(), p.size()};
  parts.Prime2 = {q.data(), q.size()};
  parts.Exponent1 = {dp.data(), dp.size()};
  parts.Exponent2 = {dq.data(), dq.size()};
  parts.Coefficient = {qinv.data(), qinv.size()};
  std::vector<uint8_t> der(seal::kLargestKeyDer);
  der.resize(seal::EncodeRsaPrivateKeyInfo(parts, der.data(), der.size()));
  return der;
}

TEST(SealCrypto, RsaOaepKnownAnswersThroughAPkcs8Key) {
  const std::vector<uint8_t> der = OaepKeyDer();
  const size_t size = der.size();
  ASSERT_GT(size, 0u);

  seal::OpeningKey key;
  ASSERT_TRUE(seal::LoadOpeningKeyDer(der.data(), size, key)) << "the PKCS #8 encoding is refused by the platform";
  EXPECT_EQ(key.ModulusSize, 128u);
  for (const OaepVector& v : kOaepVectors) {
    SCOPED_TRACE(v.Name);
    const std::vector<uint8_t> cipher = Hex(v.Cipher), message = Hex(v.Message);
    ASSERT_EQ(cipher.size(), 128u);
    uint8_t out[128];
    const size_t length = seal::RsaOaepDecrypt(key, cipher.data(), cipher.size(), out, sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), message);
    std::vector<uint8_t> changed = cipher;
    changed[64] ^= 0x04;
    EXPECT_EQ(seal::RsaOaepDecrypt(key, changed.data(), changed.size(), out, sizeof out), 0u);
  }
  seal::ReleaseOpeningKey(key);
}

TEST(SealCrypto, TheKeyFilesDerMatchesThePlatformsKeyMaker) {
  // The platform makes the pair (OpenSSL natively, CryptoAPI on Windows):
  // the PKCS #8 encoding reads back into parts that encode to the same
  // bytes, the public key's encoding from those parts is the one written,
  // and the fingerprint is its SHA-256.
  seal::NewKeyPair pair;
  char reason[160] = "";
  ASSERT_TRUE(seal::MakeKeyPair(pair, reason, sizeof reason)) << reason;
  seal::RsaPrivateParts parts;
  ASSERT_TRUE(seal::ParseRsaPrivateKeyInfo(pair.PrivateDer, pair.PrivateSize, parts));
  EXPECT_EQ(parts.Modulus.Size * 8, seal::kNewKeyBits);
  uint8_t again[seal::kLargestKeyDer];
  const size_t size = seal::EncodeRsaPrivateKeyInfo(parts, again, sizeof again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + size), std::vector<uint8_t>(pair.PrivateDer, pair.PrivateDer + pair.PrivateSize));
  uint8_t publicDer[seal::kLargestKeyDer];
  const size_t publicSize = seal::EncodeRsaPublicKeyInfo(parts.Modulus, parts.PublicExponent, publicDer, sizeof publicDer);
  EXPECT_EQ(std::vector<uint8_t>(publicDer, publicDer + publicSize),
            std::vector<uint8_t>(pair.PublicDer, pair.PublicDer + pair.PublicSize));
  uint8_t fingerprint[seal::kFingerprintSize];
  ASSERT_TRUE(seal::crypto::Sha256(pair.PublicDer, pair.PublicSize, fingerprint));
  EXPECT_EQ(std::vector<uint8_t>(fingerprint, fingerprint + sizeof fingerprint),
            std::vector<uint8_t>(pair.Fingerprint, pair.Fingerprint + sizeof pair.Fingerprint));

  // A truncated or changed encoding is refused, never read past its end.
  EXPECT_FALSE(seal::ParseRsaPrivateKeyInfo(pair.PrivateDer, pair.PrivateSize - 1, parts));
  std::vector<uint8_t> otherAlgorithm(pair.PrivateDer, pair.PrivateDer + pair.PrivateSize);
  otherAlgorithm[otherAlgorithm.size() > 20 ? 17 : 0] ^= 0x01;  // inside the algorithm's OID
  EXPECT_FALSE(seal::ParseRsaPrivateKeyInfo(otherAlgorithm.data(), otherAlgorithm.size(), parts));
}

// What a study PC's search takes for the lab's secret key: a PKCS #8 key in
// any of its usual dresses, never the public key, and never a BEGIN line
// around something that is not a private key.
TEST(SealCrypto, APrivateKeyIsRecognisedWhateverItsDress) {
  const std::vector<uint8_t> der = OaepKeyDer();
  ASSERT_FALSE(der.empty());
  const uint8_t fingerprint[seal::kFingerprintSize] = {};
  const auto keyFile = [&](seal::KeyFileKind kind, const std::vector<uint8_t>& bytes) {
    std::string text(seal::kLargestKeyFile, '\0');
    text.resize(seal::FormatKeyFile(kind, bytes.data(), bytes.size(), fingerprint, text.data(), text.size()));
    return text;
  };
  const auto pem = [](const char* label, const std::vector<uint8_t>& bytes) {
    std::string armour((bytes.size() + 2) / 3 * 4, '\0');
    armour.resize(seal::Base64Encode(bytes.data(), bytes.size(), armour.data(), armour.size()));
    return std::string("-----BEGIN ") + label + "-----\n" + armour + "\n-----END " + label + "-----\n";
  };
  // An EncryptedPrivateKeyInfo: { { PBES2's OID, parameters }, encrypted key }.
  std::vector<uint8_t> encrypted = Hex("3021 300d 0609 2a864886f70d01050d 3000 0410");
  encrypted.resize(encrypted.size() + 16, 0xA5);
  std::vector<uint8_t> publicDer(seal::kLargestKeyDer);
  const uint8_t modulus[] = {0xC1, 0x02, 0x03}, exponent[] = {1, 0, 1};
  publicDer.resize(seal::EncodeRsaPublicKeyInfo({modulus, 3}, {exponent, 3}, publicDer.data(), publicDer.size()));
  const std::string privateFile = keyFile(seal::KeyFileKind::Private, der);
  struct Case {
    const char* name;
    std::string bytes;
    bool secret;
  };
  const Case cases[] = {
      {"the key file --make-keys writes", privateFile, true},
      {"a bare PEM", pem("PRIVATE KEY", der), true},
      {"an encrypted PEM", pem("ENCRYPTED PRIVATE KEY", encrypted), true},
      {"the DER alone", std::string(der.begin(), der.end()), true},
      {"encrypted DER alone", std::string(encrypted.begin(), encrypted.end()), true},
      {"a PEM inside notes", "Our lab's key, keep safe:\r\n" + pem("PRIVATE KEY", der) + "\r\nAsk Ann.\r\n", true},
      {"the public key file", keyFile(seal::KeyFileKind::Public, publicDer), false},
      {"a public key under private key lines", pem("PRIVATE KEY", publicDer), false},
      {"a key cut short", privateFile.substr(0, privateFile.size() / 2), false},
      {"a damaged armour", pem("PRIVATE KEY", std::vector<uint8_t>(der.begin(), der.end() - 7)), false},
      {"nothing", "", false},
      {"text", "iatstudy public key\r\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seal::HoldsPrivateKey(c.bytes.data(), c.bytes.size()), c.secret) << c.name;
  }
}

}  // namespace
