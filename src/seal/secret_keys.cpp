#include "seal/secret_keys.h"

#include <cstdio>
#include <string_view>

#include "seal/crypto.h"
#include "seal/key_file.h"
#include "seal/rsa_der.h"

namespace seal {
namespace {

// The PEM armours of a PKCS #8 private key (RFC 7468), plain and encrypted.
struct Armour {
  std::string_view Begin;
  std::string_view End;
};
constexpr Armour kPrivateKeyArmours[] = {
    {"-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----"},
    {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "-----END ENCRYPTED PRIVATE KEY-----"},
};

}  // namespace

bool HoldsPrivateKey(const char* bytes, size_t size) {
  if (IsPkcs8Shaped(reinterpret_cast<const uint8_t*>(bytes), size)) return true;
  const std::string_view text(bytes, size);
  uint8_t der[kLargestKeyDer];
  bool found = false;
  for (const Armour& armour : kPrivateKeyArmours) {
    for (size_t begin = text.find(armour.Begin); !found && begin != std::string_view::npos;
         begin = text.find(armour.Begin, begin + 1)) {
      const size_t body = begin + armour.Begin.size();
      const size_t end = text.find(armour.End, body);
      if (end == std::string_view::npos) break;
      size_t derSize = 0;
      found = Base64Decode(bytes + body, end - body, der, sizeof der, derSize) && IsPkcs8Shaped(der, derSize);
    }
  }
  crypto::Wipe(der, sizeof der);
  return found;
}

void ListSecretKeyNames(const SecretKeysFound& found, char* out, size_t size) {
  const uint32_t named = found.Count < SecretKeysFound::kNamesKept ? found.Count : SecretKeysFound::kNamesKept;
  const uint32_t others = found.Count - named;
  size_t used = 0;
  if (size > 0) out[0] = '\0';
  for (uint32_t i = 0; i < named && used < size; ++i) {
    const char* separator = i == 0 ? "" : i + 1 == named && others == 0 ? " and " : ", ";
    used += static_cast<size_t>(std::snprintf(out + used, size - used, "%s%s", separator, found.Names[i]));
  }
  if (others > 0 && used < size) {
    std::snprintf(out + used, size - used, " and %u other file%s", others, others == 1 ? "" : "s");
  }
}

}  // namespace seal
